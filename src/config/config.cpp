#include "config/config.h"

#include <iostream>
#include <memory>

#include "config/config_store.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"

namespace norvane::config {
namespace {

// The process's store: the data folder is fixed when it is first needed.
ConfigStore& process_store() {
    static std::unique_ptr<platform::CredentialStore> secrets =
        platform::make_system_credential_store();
    static ConfigStore store(platform::roaming_data_folder() / "NorvaneLauncher", *secrets,
                             std::cout);
    return store;
}

}  // namespace

const std::string& APPDATA_DIR() {
    static const std::string dir = platform::path_to_utf8(process_store().data_dir());
    return dir;
}

const std::string& CONFIG_FILE() {
    static const std::string file = platform::path_to_utf8(process_store().config_file());
    return file;
}

std::string get_default_minecraft_dir() {
    return platform::path_to_utf8(process_store().default_minecraft_dir());
}

Record DEFAULT_CONFIG() {
    return process_store().default_config();
}

void initialize_folders(const std::string& minecraft_dir) {
    std::filesystem::path root = platform::path_from_utf8(minecraft_dir);
    for (const char* sub : {"saves", "mods", "resourcepacks", "shaderpacks", "config"}) {
        std::filesystem::create_directories(root / sub);
    }
}

void hide_file_windows(const std::string& file_path) {
    platform::set_file_hidden(platform::path_from_utf8(file_path));
}

Record load_config() {
    return process_store().load();
}

void save_config(const Record& config_data) {
    process_store().save(config_data);
}

}  // namespace norvane::config
