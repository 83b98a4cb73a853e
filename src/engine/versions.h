// Version records: the game's version manifest (every version Mojang publishes, newest first)
// and the versions installed in a game folder.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace norvane::engine {

struct VersionRecord {
    std::string id;
    std::string type;  // "release", "snapshot", "old_beta", "old_alpha"; may be empty for
                       // installed profiles that do not say
    std::string url;   // the profile's address (manifest records only)
    std::string sha1;  // the profile's SHA-1 (manifest records only; empty when not given)
    std::string release_time;
};

// The records of a version manifest (v2) in its order. Throws InstallError when the document
// has no "versions" list or a record lacks its id, type or url.
std::vector<VersionRecord> parse_version_manifest(const nlohmann::ordered_json& manifest);

// The ids of the manifest's releases (type exactly "release") in the manifest's order. Throws
// InstallError when the document has no "versions" list, a record has no type, or a release
// has no id; records of other types are not looked at further.
std::vector<std::string> release_ids(const nlohmann::ordered_json& manifest);

// Every version installed in the game folder: each versions/<id>/<id>.json that reads as a
// JSON object, with its "type" and "releaseTime" when given, sorted by id. Folders whose
// profile is missing or unreadable are left out (an interrupted install leaves no profile).
// A missing versions folder gives an empty list.
std::vector<VersionRecord> get_installed_versions(const std::filesystem::path& minecraft_directory);

}  // namespace norvane::engine
