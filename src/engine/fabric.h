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
#include <string>

#include "config/endpoints.h"
#include "engine/callback.h"
#include "engine/installer.h"

namespace norvane::engine {

// "fabric-loader-{loader_version}-{minecraft_version}": the id a Fabric install is known by.
std::string fabric_version_id(const std::string& loader_version,
                              const std::string& minecraft_version);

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
