/*
 * Reads version records in two ways. The first is from a parsed version manifest, whose "versions"
 * array versions_list() checks and member_text() reads field by field. The second is from the game
 * folder's versions directory, where each subfolder's profile JSON is read. Manifest parsing
 * throws InstallError on a malformed document or a missing required field, while the folder scan
 * skips whatever it cannot read.
 */
#include "engine/versions.h"

#include "engine/document_limits.h"
#include "engine/errors.h"
#include "engine/layout.h"
#include "engine/profile.h"
#include "engine/safe_path.h"

#include <algorithm>

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;

const Json& versions_list(const Json& manifest) {
    if (!manifest.is_object() || !manifest.contains("versions") || !manifest["versions"].is_array())
        throw InstallError("The version manifest did not contain \"versions\"");
    return manifest["versions"];
}

// Returns the member's string value. A missing key, a value that is not a string, or a record that
// is not an object gives an empty string when optional and InstallError when required, so a "sha1"
// of null reads as empty.
std::string member_text(const Json& record, const char* key, bool required) {
    auto it = record.is_object() ? record.find(key) : record.end();
    if (it == record.end() || !it->is_string()) {
        if (!required)
            return {};
        throw InstallError("A version manifest entry did not contain \"" + std::string(key) + "\"");
    }
    return it->get<std::string>();
}

}  // namespace

std::vector<VersionRecord> parse_version_manifest(const Json& manifest) {
    std::vector<VersionRecord> records;
    for (const Json& record : versions_list(manifest)) {
        records.push_back({member_text(record, "id", true), member_text(record, "type", true),
                           member_text(record, "url", true), member_text(record, "sha1", false),
                           member_text(record, "releaseTime", false)});
    }
    return records;
}

std::vector<std::string> release_ids(const Json& manifest) {
    std::vector<std::string> ids;
    for (const Json& record : versions_list(manifest)) {
        if (member_text(record, "type", true) == "release")
            ids.push_back(member_text(record, "id", true));
    }
    return ids;
}

std::vector<VersionRecord> get_installed_versions(
    const std::filesystem::path& minecraft_directory) {
    GameLayout layout(minecraft_directory);
    std::vector<VersionRecord> installed;
    std::error_code ec;
    std::filesystem::directory_iterator it(layout.versions_dir(), ec);
    if (ec)
        return installed;
    for (const auto& entry : it) {
        std::string id = path_utf8(entry.path().filename());
        // Entries whose name fails is_safe_path_component are skipped, as are entries that are not
        // directories, including those whose directory check itself reports an error.
        if (!is_safe_path_component(id) || !entry.is_directory(ec))
            continue;
        Json profile;
        try {
            profile = read_json_file(layout.profile_path(id), kMaxVersionProfile);
        } catch (const InstallError&) {
            continue;
        }
        if (!profile.is_object())
            continue;
        // Installed records carry no url or sha1, and their type and release time stay empty when
        // the profile lacks them.
        installed.push_back({id, member_text(profile, "type", false), "", "",
                             member_text(profile, "releaseTime", false)});
    }
    std::sort(installed.begin(), installed.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    return installed;
}

}  // namespace norvane::engine
