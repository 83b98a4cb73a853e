// The engine's operations for the launcher window: the release list of the play tab, the
// newest stable Fabric loader, and the Java runtime a launch runs on.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/endpoints.h"
#include "engine/callback.h"
#include "engine/game_process.h"
#include "engine/installer.h"
#include "engine/reachability.h"

namespace norvane::engine {

// One line for the launcher's log console.
using LogCallback = std::function<void(const std::string&)>;

// The ids of the game's releases, newest first. Never fails: when the version list cannot be
// fetched or read it prints "Error fetching version list: {e}" to standard output and returns
// the fallback list "1.20.4", "1.20.1", "1.19.4", "1.18.2", "1.16.5", "1.12.2", "1.8.9". Every
// call returns a list of its own that the caller may change.
std::vector<std::string> get_minecraft_releases(
    const config::Endpoints& endpoints = config::endpoints());

// The release list of the play tab: what get_minecraft_releases returns, and, when that is the
// fallback list, why the version list could not be had (the message printed after
// "Error fetching version list: ").
struct ReleaseList {
    std::vector<std::string> ids;
    std::optional<std::string> failure;
};
ReleaseList load_minecraft_releases(const config::Endpoints& endpoints = config::endpoints());

// The version of the first stable loader of the Fabric meta service's loader list
// (GET {fabric_meta}/v2/versions/loader, 10 seconds). Never fails: "0.15.11" when the answer
// is not 200 or lists no stable loader; the same after printing "Error fetching Fabric loader
// version: {e}" to standard output when the list cannot be fetched or is not a JSON list of
// objects.
std::string get_latest_stable_fabric_loader(
    const config::Endpoints& endpoints = config::endpoints());

// The Java executable for `version_id` (a release id) in the game folder: the Mojang runtime
// its profile names, installed when missing, or "java" (found on the PATH) when the profile
// names none or the runtime cannot be had. An installed runtime is used without a request.
// Never fails; each problem becomes a line for `log_callback` (optional). A runtime download
// reports its status and progress through `callback`. Within a launch, `network` is the
// launch's view of the network: a missing runtime is not asked for once a service of the
// launch has timed out ("[System Warning] Runtime installation encountered an issue: {host}
// did not answer earlier in this launch").
std::string get_automated_java_runtime(const std::string& version_id,
                                       const std::filesystem::path& minecraft_directory,
                                       const LogCallback& log_callback = {},
                                       const config::Endpoints& endpoints = config::endpoints(),
                                       const InstallOptions& options = {},
                                       const CallbackRecord& callback = {},
                                       Reachability* network = nullptr);

// check_java_executable: see engine/game_process.h.

}  // namespace norvane::engine
