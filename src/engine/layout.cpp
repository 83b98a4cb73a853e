/*
 * Builds every path of a game folder from the root GameLayout holds, converting each UTF-8 id,
 * index id or hash with utf8_path before joining.
 */
#include "engine/layout.h"

#include "engine/safe_path.h"

namespace norvane::engine {

std::filesystem::path GameLayout::version_dir(const std::string& id) const {
    return versions_dir() / utf8_path(id);
}

std::filesystem::path GameLayout::profile_path(const std::string& id) const {
    // The id names both the folder and the file stem: "1.20.1" gives versions/1.20.1/1.20.1.json.
    return version_dir(id) / utf8_path(id + ".json");
}

std::filesystem::path GameLayout::client_jar(const std::string& id) const {
    return version_dir(id) / utf8_path(id + ".jar");
}

std::filesystem::path GameLayout::natives_dir(const std::string& id) const {
    return version_dir(id) / "natives";
}

std::filesystem::path GameLayout::asset_index_path(const std::string& index_id) const {
    return assets_dir() / "indexes" / utf8_path(index_id + ".json");
}

std::filesystem::path GameLayout::asset_object_path(const std::string& hash) const {
    // The first two characters of the hash name the subfolder: "ab12..." goes to
    // objects/ab/ab12....
    return assets_dir() / "objects" / utf8_path(hash.substr(0, 2)) / utf8_path(hash);
}

std::filesystem::path GameLayout::virtual_assets_dir(const std::string& index_id) const {
    return assets_dir() / "virtual" / utf8_path(index_id);
}

std::filesystem::path GameLayout::log_config_path(const std::string& file_id) const {
    return assets_dir() / "log_configs" / utf8_path(file_id);
}

}  // namespace norvane::engine
