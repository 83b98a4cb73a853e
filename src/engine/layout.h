// Where everything lives inside a game folder, laid out as the game and Mojang's launcher
// expect it:
//
//   versions/<id>/<id>.json         the version profile, exactly as served
//   versions/<id>/<id>.jar          the client
//   versions/<id>/natives/          native libraries unpacked for old (LWJGL 2) profiles
//   libraries/<maven path>          libraries and natives jars
//   assets/indexes/<index id>.json  asset index
//   assets/objects/<2 hex>/<hash>   asset objects
//   assets/virtual/<index id>/<name>  copies for "virtual" indexes (legacy)
//   resources/<name>                copies for "map_to_resources" indexes (pre-1.6)
//   assets/log_configs/<file id>    logging configuration
//
// Ids passed in must already be plain names (see safe_path.h); the layout does not check.
#pragma once

#include <filesystem>
#include <string>

namespace norvane::engine {

class GameLayout {
  public:
    explicit GameLayout(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path versions_dir() const { return root_ / "versions"; }
    std::filesystem::path version_dir(const std::string& id) const;
    std::filesystem::path profile_path(const std::string& id) const;
    std::filesystem::path client_jar(const std::string& id) const;
    std::filesystem::path natives_dir(const std::string& id) const;
    std::filesystem::path libraries_dir() const { return root_ / "libraries"; }
    std::filesystem::path assets_dir() const { return root_ / "assets"; }
    std::filesystem::path asset_index_path(const std::string& index_id) const;
    std::filesystem::path asset_object_path(const std::string& hash) const;
    std::filesystem::path virtual_assets_dir(const std::string& index_id) const;
    std::filesystem::path resources_dir() const { return root_ / "resources"; }
    std::filesystem::path log_config_path(const std::string& file_id) const;

  private:
    std::filesystem::path root_;
};

}  // namespace norvane::engine
