/*
 * Evaluates the rule lists of version profiles against a TargetSystem and a set of launch
 * features, and describes the running system. rules_allow walks the rules in order, and each
 * matching rule's action overwrites the outcome. rule_matches requires every key other than
 * "action" to be a satisfied "os" or "features" condition. os_matches and features_match check
 * each sub-key of those conditions.
 */
#include "engine/rules.h"

#include <regex>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;

// Chosen at compile time from the processor the program is built for; any processor not listed is
// reported as arm32.
std::string current_arch() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#else
    return "arm32";
#endif
}

std::string current_os_version() {
#ifdef _WIN32
    // GetVersionEx is subject to manifest-based lies; RtlGetVersion reports the real version.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (fn && fn(&info) == 0)
        return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
    // Used when RtlGetVersion cannot be found or reports a failure.
    return "10.0";
#else
    utsname name{};
    if (uname(&name) == 0)
        return name.release;
    return "";
#endif
}

bool text_equals(const Json& value, const std::string& expected) {
    return value.is_string() && value.get_ref<const std::string&>() == expected;
}

bool os_matches(const Json& os, const TargetSystem& system) {
    if (!os.is_object())
        return false;
    for (const auto& [key, value] : os.items()) {
        if (key == "name") {
            if (!text_equals(value, system.os))
                return false;
        } else if (key == "arch") {
            if (!text_equals(value, system.arch))
                return false;
        } else if (key == "version") {
            if (!value.is_string())
                return false;
            try {
                // regex_search, not regex_match: the pattern only has to occur somewhere, so the
                // pattern ^10\. matches "10.0".
                if (!std::regex_search(system.os_version, std::regex(value.get<std::string>())))
                    return false;
            } catch (const std::regex_error&) {
                // A pattern that does not compile fails this rule instead of aborting the whole
                // evaluation.
                return false;
            }
        } else {
            // Any other key inside "os" makes the condition fail.
            return false;
        }
    }
    return true;
}

bool features_match(const Json& wanted, const Features& features) {
    if (!wanted.is_object())
        return false;
    for (const auto& [name, value] : wanted.items()) {
        auto it = features.find(name);
        // A feature absent from the map counts as false, so {"is_demo_user": false} matches an
        // empty map, while a non-boolean wanted value never matches.
        bool have = it != features.end() && it->second;
        if (!value.is_boolean() || value.get<bool>() != have)
            return false;
    }
    return true;
}

bool rule_matches(const Json& rule, const TargetSystem& system, const Features& features) {
    for (const auto& [key, value] : rule.items()) {
        if (key == "action")
            continue;
        // An "os" or "features" key that does not match falls through to return false, as does any
        // other key.
        if (key == "os" && os_matches(value, system))
            continue;
        if (key == "features" && features_match(value, features))
            continue;
        return false;
    }
    return true;
}

}  // namespace

TargetSystem TargetSystem::current() {
#if defined(_WIN32)
    return {"windows", current_arch(), current_os_version()};
#elif defined(__APPLE__)
    return {"osx", current_arch(), current_os_version()};
#else
    return {"linux", current_arch(), current_os_version()};
#endif
}

std::string TargetSystem::arch_bits() const {
    // Any arch other than x86 or arm32 counts as 64-bit, including unrecognised strings.
    return (arch == "x86" || arch == "arm32") ? "32" : "64";
}

bool rules_allow(const Json& rules, const TargetSystem& system, const Features& features) {
    if (rules.is_null() || (rules.is_array() && rules.empty()))
        return true;
    if (!rules.is_array())
        return false;
    // Example: with [{allow}, {disallow, os: {name: osx}}], linux ends true and osx ends false.
    bool allowed = false;
    for (const Json& rule : rules) {
        if (!rule.is_object() || !rule_matches(rule, system, features))
            continue;
        // A matching rule whose action is missing or is neither "allow" nor "disallow" leaves the
        // outcome as it was.
        const Json& action = rule.contains("action") ? rule["action"] : Json();
        if (text_equals(action, "allow")) {
            allowed = true;
        } else if (text_equals(action, "disallow")) {
            allowed = false;
        }
    }
    return allowed;
}

}  // namespace norvane::engine
