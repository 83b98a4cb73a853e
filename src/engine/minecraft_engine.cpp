/*
 * Serves the launcher window's three engine calls: the release list, the newest stable Fabric
 * loader and the Java executable for a launch. Each one turns failure into a fallback value
 * instead of throwing: a fixed release list, kDefaultFabricLoader or "java".
 * get_automated_java_runtime works in three stages. It reads the runtime the version profile
 * requires, installs it (through the launch's Reachability when one is given and the runtime is
 * missing), and then resolves and checks the executable path. It reports every stage through the
 * optional log callback.
 */
#include "engine/minecraft_engine.h"

#include <iostream>

#include "config/escape.h"
#include "engine/catalogue.h"
#include "engine/fabric.h"
#include "engine/runtime.h"
#include "engine/runtime_installer.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;

// An empty LogCallback simply drops the line, so callers need not test for one.
void log(const LogCallback& log_callback, const std::string& line) {
    if (log_callback)
        log_callback(line);
}

// u8string holds char8_t, which std::string cannot take directly; the UTF-8 bytes are copied over
// one by one.
std::string native_text(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// Any std::exception from fetching or reading the manifest yields the fixed list, with the raw
// e.what() as failure. Only the printed copy has its control characters escaped.
ReleaseList load_minecraft_releases(const config::Endpoints& endpoints) {
    try {
        return {release_ids(fetch_version_manifest(endpoints)), std::nullopt};
    } catch (const std::exception& e) {
        std::cout << "Error fetching version list: " << config::escape_control_characters(e.what())
                  << std::endl;
        return {{"1.20.4", "1.20.1", "1.19.4", "1.18.2", "1.16.5", "1.12.2", "1.8.9"}, e.what()};
    }
}

std::vector<std::string> get_minecraft_releases(const config::Endpoints& endpoints) {
    return load_minecraft_releases(endpoints).ids;
}

std::string get_latest_stable_fabric_loader(const config::Endpoints& endpoints) {
    Reachability network;
    // A fresh Reachability serves this one call, so no earlier timeout affects it. A missing
    // answer becomes kDefaultFabricLoader.
    return ask_latest_stable_fabric_loader(endpoints, network).value_or(kDefaultFabricLoader);
}

std::string get_automated_java_runtime(const std::string& version_id,
                                       const fs::path& minecraft_directory,
                                       const LogCallback& log_callback,
                                       const config::Endpoints& endpoints,
                                       const InstallOptions& options,
                                       const CallbackRecord& callback, Reachability* network) {
    // A lookup that throws and a profile naming no runtime both leave this empty or unset, and
    // both end in the "java" fallback below.
    std::optional<std::string> runtime;
    try {
        runtime = get_required_runtime(version_id, minecraft_directory);
    } catch (const std::exception& e) {
        log(log_callback, "[System Warning] Could not determine required runtime for '" +
                              version_id + "': " + e.what());
    }
    if (!runtime || runtime->empty()) {
        log(log_callback,
            "[System] No explicit runtime metadata found in version profile (likely an "
            "alpha/beta version). Falling back to system Java.");
        return "java";
    }
    log(log_callback, "[System] Required Mojang runtime: '" +
                          config::escape_control_characters(*runtime) +
                          "' - checking installation...");
    try {
        auto install = [&] {
            install_runtime(*runtime, minecraft_directory, callback, endpoints, options);
        };
        // The install goes through network->lookup only when a network is given and the runtime is
        // not yet installed; otherwise install runs directly. Failures from either route are only
        // logged, and the path check below decides the result.
        if (network && !is_runtime_installed(*runtime, minecraft_directory, options.system))
            network->lookup(install);
        else
            install();
    } catch (const std::exception& e) {
        log(log_callback,
            std::string("[System Warning] Runtime installation encountered an issue: ") + e.what());
    }
    std::optional<fs::path> path;
    try {
        path = get_runtime_executable_path(*runtime, minecraft_directory, options.system);
    } catch (const std::exception& e) {
        log(log_callback,
            std::string("[System Warning] Could not retrieve runtime executable path: ") +
                e.what());
        return "java";
    }
    std::error_code ec;
    // The error_code overload makes a filesystem error count as a missing file instead of throwing
    // out of a function that must not fail.
    if (path && fs::exists(*path, ec)) {
        log(log_callback, "[System] Mojang runtime resolved: " + native_text(*path));
        return native_text(*path);
    }
    log(log_callback, "[System Warning] Mojang runtime path does not exist (" +
                          (path ? native_text(*path) : std::string("no path")) +
                          "). Falling back to system Java.");
    return "java";
}

}  // namespace norvane::engine
