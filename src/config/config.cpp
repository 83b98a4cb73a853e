/*
 * Backs the functions of config.h with one ConfigStore built on first use from the roaming data
 * folder, the system credential store and standard output. Every path, the default record, loading
 * and saving all go through that instance. initialize_folders creates the game folder's
 * sub-folders, and check_game_folder adds a write test.
 */
#include "config/config.h"

#include <iostream>
#include <memory>

#include "config/config_store.h"
#include "platform/atomic_file.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"

namespace norvane::config {
namespace {

// The process's store: the data folder is fixed when it is first needed.
ConfigStore& process_store() {
    // Constructed before the store it is passed to, so as a function-local static it is also
    // destroyed after it.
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
        std::error_code error;
        std::filesystem::create_directories(root / sub, error);
        if (error) {
            // The deepest folder that exists tells which one could not be made.
            std::filesystem::path failed = root / sub;
            std::error_code ignored;
            while (failed.has_parent_path() && failed.parent_path() != failed &&
                   !std::filesystem::is_directory(failed.parent_path(), ignored))
                failed = failed.parent_path();
            throw std::system_error(error,
                                    "Cannot create the folder " + platform::path_to_utf8(failed));
        }
    }
}

void check_game_folder(const std::string& minecraft_dir) {
    initialize_folders(minecraft_dir);
    const std::filesystem::path probe =
        platform::path_from_utf8(minecraft_dir) / ".norvane_write_check";
    try {
        // A failed write is rethrown with the same error code and the folder's name in the
        // message. The probe is removed afterwards, and a failure to remove it is ignored.
        platform::replace_file_atomically(probe, "norvane");
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "Cannot write in the folder " + minecraft_dir);
    }
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
}

void hide_file_windows(const std::string& file_path) {
    platform::set_file_hidden(platform::path_from_utf8(file_path));
}

Record load_config() {
    return process_store().load();
}

Record load_config_record() {
    return process_store().load_record();
}

void save_config(const Record& config_data) {
    process_store().save(config_data);
}

}  // namespace norvane::config
