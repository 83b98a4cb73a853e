/*
 * Puts Fabric's meta documents and maven libraries on a GameMirror, built from captured fixtures.
 * serve_fabric serves the game version list, with any requested releases it lacks added at the
 * front, and the loader list. It then derives one profile for each release and loader pair from a
 * single fixture profile by renaming its id, inheritsFrom and two library names. For each library
 * it serves bytes at the maven address, then serves the profile itself. Every address passed to
 * add_file is public, and the mirror maps it onto its own server.
 */
#include "support/fabric_mirror.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "net/url.h"
#include "support/test_game.h"

namespace norvane::test {
namespace {

using Json = nlohmann::ordered_json;

const std::string kFixtures = NORVANE_FIXTURES_DIR;
const std::string kMeta = "https://meta.fabricmc.net";

std::string fixture_text(const std::string& relative) {
    return read_file_bytes(kFixtures + "/" + relative);
}

// Splits a library name on ':' and requires exactly three parts, so
// "net.fabricmc:intermediary:1.20.1" gives
// "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"; a name with a classifier or a
// missing part throws.
std::string maven_path(const std::string& name) {
    std::vector<std::string> parts;
    // The last segment is taken with end at npos, which substr clamps to the rest of the name; the
    // loop condition then stops before the wrapped start is used.
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = name.find(':', start);
        parts.push_back(name.substr(start, end - start));
    }
    if (parts.size() != 3)
        throw std::runtime_error("Fabric mirror: unexpected library name " + name);
    std::string group = parts[0];
    std::replace(group.begin(), group.end(), '.', '/');
    return group + "/" + parts[1] + "/" + parts[2] + "/" + parts[1] + "-" + parts[2] + ".jar";
}

// The real 0.14.21 / 1.20.1 profile, moved to another loader and release.
Json loader_profile(const std::string& release, const std::string& loader) {
    // The fixture is parsed again on every call, so edits for one pair never carry into the next.
    Json profile =
        Json::parse(fixture_text("fabric/fabric-loader-0.14.21-1.20.1.installed-profile.json"));
    profile["id"] = "fabric-loader-" + loader + "-" + release;
    profile["inheritsFrom"] = release;
    for (Json& library : profile["libraries"]) {
        std::string name = library["name"];
        // Only the fixture's exact loader and intermediary coordinates are swapped; every other
        // library stays as captured.
        if (name == "net.fabricmc:fabric-loader:0.14.21")
            library["name"] = "net.fabricmc:fabric-loader:" + loader;
        if (name == "net.fabricmc:intermediary:1.20.1")
            library["name"] = "net.fabricmc:intermediary:" + release;
    }
    return profile;
}

}  // namespace

std::string fabric_profile_url(const std::string& release, const std::string& loader) {
    return kMeta + "/v2/versions/loader/" + net::encode_path_segment(release) + "/" +
           net::encode_path_segment(loader) + "/profile/json";
}

void serve_fabric(GameMirror& mirror, const FabricMirrorOptions& options) {
    Json games = Json::parse(fixture_text("fabric/v2_versions_game.2020-07-08.json"));
    // Walking the releases backwards and inserting each at the front keeps them in the options'
    // order: {"1.21", "1.20.5"}, both unlisted, inserts "1.20.5" first and then "1.21" before it.
    for (auto release = options.releases.rbegin(); release != options.releases.rend(); ++release) {
        bool listed = std::any_of(games.begin(), games.end(),
                                  [&](const Json& g) { return g["version"] == *release; });
        if (!listed)
            games.insert(games.begin(), Json{{"version", *release}, {"stable", true}});
    }
    mirror.add_file(kMeta + "/v2/versions/game", games.dump(2));
    mirror.add_file(kMeta + "/v2/versions/loader", fixture_text(options.loader_list));

    // Read once and reused as the fabric-loader bytes of every pair.
    std::string loader_jar = read_file_bytes(test_game_loader_jar());
    for (const std::string& release : options.releases) {
        for (const std::string& loader : options.loaders) {
            Json profile = loader_profile(release, loader);
            for (Json& library : profile["libraries"]) {
                std::string name = library["name"];
                // The library's url field and the maven path are joined with no separator added.
                std::string url = library["url"].get<std::string>() + maven_path(name);
                std::string bytes = name.starts_with("net.fabricmc:fabric-loader:")
                                        ? loader_jar
                                        : "library " + name + "\n";
                // A library shared by several pairs is added again with the same bytes, replacing
                // the earlier entry at that address.
                GameMirror::File file = mirror.add_file(url, bytes);
                // The digests go into the profile before it is dumped below, so the served profile
                // matches the served library bytes.
                if (options.digests) {
                    library["sha1"] = file.sha1;
                    library["size"] = file.size;
                }
            }
            mirror.add_file(fabric_profile_url(release, loader), profile.dump());
        }
    }
}

}  // namespace norvane::test
