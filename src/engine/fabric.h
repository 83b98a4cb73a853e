// The Fabric mod loader: which releases it supports, and installing its profile for a release
// from the Fabric meta service ({fabric_meta}).
//
// A Fabric install is a loader profile in versions/fabric-loader-<loader>-<release>/, written
// as the meta service serves it (it inherits from the release), and its libraries from the
// Fabric maven. The profile file is written last, so an install cut short is not listed as
// installed. Loader profiles name their libraries by maven coordinate and repository, often
// without a digest: such a library already present is kept as it is (maven releases never
// change), one that is missing is fetched and checked against its size when one is given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/endpoints.h"
#include "engine/callback.h"
#include "engine/installer.h"
#include "engine/reachability.h"
#include "engine/versions.h"

namespace norvane::engine {

// The loader a launch uses when the meta service names none.
inline constexpr const char* kDefaultFabricLoader = "0.15.11";

// "fabric-loader-{loader_version}-{minecraft_version}": the id a Fabric install is known by.
std::string fabric_version_id(const std::string& loader_version,
                              const std::string& minecraft_version);

// The version of the first stable loader of the meta service's loader list
// (GET {fabric_meta}/v2/versions/loader, 10 seconds) as a lookup of the launch `network`;
// none when the answer is not 200 or lists no stable loader, and none after printing "Error
// fetching Fabric loader version: {e}" to standard output when the list cannot be fetched or
// is not a JSON list of objects.
std::optional<std::string> ask_latest_stable_fabric_loader(const config::Endpoints& endpoints,
                                                           Reachability& network);

// The loaders installed for `minecraft_version`: the {loader} of every installed
// fabric-loader-{loader}-{minecraft_version} profile among `installed`, newest first (numbers
// inside the versions compared as numbers).
std::vector<std::string> installed_fabric_loaders(const std::vector<VersionRecord>& installed,
                                                  const std::string& minecraft_version);

// How a launch runs a release.
struct FabricChoice {
    bool fabric = false;    // a Fabric launch
    std::string loader;     // the loader version (asked for vanilla launches too)
    std::string launch_id;  // fabric_version_id(loader, release) or the release itself
    std::string note;       // a log line when the choice was made without the service
};

// Decides Fabric for a launch of `minecraft_version` in the game folder. The meta service's
// answers decide when it gives them: its newest stable loader (else the newest installed
// one, else kDefaultFabricLoader), and whether its game list names the release. When it
// cannot say whether it supports the release (no answer, an error status, an unreadable list,
// or the game list skipped because the network is silent), what is installed decides:
//   - an installed Fabric profile of the release: a Fabric launch with its newest loader;
//   - else the release itself installed: a vanilla launch;
//   - else a Fabric launch with the service's loader or kDefaultFabricLoader (its install
//     then needs the network).
// Each of these sets `note`. A loader list that cannot be fetched or read prints "Error
// fetching Fabric loader version: {e}" to standard output. Never throws for the service's
// failures.
FabricChoice choose_fabric(const std::string& minecraft_version,
                           const std::filesystem::path& minecraft_directory,
                           const config::Endpoints& endpoints, Reachability& network);

// Whether the Fabric meta service lists `minecraft_version` among its game versions
// (GET {fabric_meta}/v2/versions/game, 10 seconds). Throws InstallError when the list cannot
// be fetched or read ("Fetching the Fabric game versions failed: {status} - {body}").
bool is_fabric_supported(const std::string& minecraft_version,
                         const config::Endpoints& endpoints = config::endpoints());

// Installs the Fabric loader `loader_version` for the release `minecraft_version` into
// `minecraft_directory`: the release first when its profile is not installed, then the loader
// profile (GET {fabric_meta}/v2/versions/loader/{release}/{loader}/profile/json) and its
// libraries; files verified by the release install (or earlier in the run of
// `options.verified`) are not read again. Reports through `callback` like
// install_minecraft_version. Throws InstallError
// ("Fetching the Fabric profile of {id} failed: {status} - {body}" for a release or loader the
// service does not know), UnsafeDocumentError and net::DownloadError like the version
// installer.
void install_fabric(const std::string& minecraft_version,
                    const std::filesystem::path& minecraft_directory,
                    const std::string& loader_version, const CallbackRecord& callback = {},
                    const config::Endpoints& endpoints = config::endpoints(),
                    const InstallOptions& options = {});

}  // namespace norvane::engine
