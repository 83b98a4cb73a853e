// Fabric's meta service and maven on a game mirror, from the real documents in
// tests/fixtures/fabric:
//
//   {fabric_meta}/v2/versions/game     the real game version list (captured in 2020), with the
//                                      releases that have loader profiles here added at its
//                                      front, as the service lists newer releases
//   {fabric_meta}/v2/versions/loader   a real loader list
//   {fabric_meta}/v2/versions/loader/{release}/{loader}/profile/json
//                                      the real loader profile of 0.14.21 for 1.20.1, with the
//                                      loader and release (id, inheritsFrom, the fabric-loader
//                                      and intermediary libraries) changed for other pairs
//   {fabric_maven}/<maven path>        the libraries: the test game's loader jar as
//                                      fabric-loader, small synthetic bytes for the others
//
// The profiles keep the public maven address, as the service serves them, and name their
// libraries without digests unless `digests` asks for the sha1 and size newer answers carry.
#pragma once

#include <string>
#include <vector>

#include "support/game_mirror.h"

namespace norvane::test {

struct FabricMirrorOptions {
    std::vector<std::string> releases = {"1.20.1"};
    std::vector<std::string> loaders = {"0.14.21", "0.15.11", "0.19.3"};
    std::string loader_list = "fabric/v2_versions_loader.json";  // under tests/fixtures
    bool digests = false;
};

// Adds the Fabric services to `mirror`.
void serve_fabric(GameMirror& mirror, const FabricMirrorOptions& options = {});

// The address of a loader profile on the meta service (public form).
std::string fabric_profile_url(const std::string& release, const std::string& loader);

}  // namespace norvane::test
