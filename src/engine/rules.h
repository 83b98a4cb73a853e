// The system a version is installed for, and the "rules" of version profiles that switch
// libraries and arguments on and off for it.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace norvane::engine {

// The operating system and processor whose rules apply. Tests build other systems to work out
// what a Windows machine would install.
struct TargetSystem {
    std::string os;          // "windows", "linux" or "osx", as rules name them
    std::string arch;        // "x86_64", "x86" (32-bit), "arm64" or "arm32"
    std::string os_version;  // matched against the "version" pattern of a rule, e.g. "10.0"

    // The running system.
    static TargetSystem current();
    static TargetSystem windows_x64() { return {"windows", "x86_64", "10.0"}; }
    static TargetSystem linux_x64() { return {"linux", "x86_64", "6.1.0"}; }

    // The value of ${arch} in natives classifiers: "32" or "64".
    std::string arch_bits() const;
};

// Launch features a rule may ask for ("is_demo_user", "has_custom_resolution", ...); a feature
// not listed is off.
using Features = std::map<std::string, bool>;

// Whether a rule list allows its item on `system`. No rules (null or an empty list) allow;
// otherwise the item starts disallowed and every rule whose conditions all hold sets the
// outcome to its action, so the last matching rule wins. Conditions: "os" with "name" (equal),
// "arch" (equal) and "version" (a regular expression found in the system's version), and
// "features" (each listed feature has the given value). A rule with an unknown key or a broken
// pattern never matches.
bool rules_allow(const nlohmann::ordered_json& rules, const TargetSystem& system,
                 const Features& features = {});

}  // namespace norvane::engine
