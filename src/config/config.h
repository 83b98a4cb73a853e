// The configuration store: the launcher's whole persistent state.
//
// One record (a JSON object with keys in insertion order) lives Base64-encoded in
// CONFIG_FILE under the roaming data folder; the session tokens live in the system's
// credential store instead. The record belongs to the main window and is changed and saved
// on the UI thread only; saves are serialised by one process-wide lock.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace norvane::config {

using Record = nlohmann::ordered_json;

// The data folder ("NorvaneLauncher" under APPDATA, or under the home folder when APPDATA is
// not set), fixed on first use.
const std::string& APPDATA_DIR();
// APPDATA_DIR joined with ".norvane_config".
const std::string& CONFIG_FILE();
// APPDATA_DIR joined with ".minecraft".
std::string get_default_minecraft_dir();

// A fresh copy of the default record, keys in their fixed order.
Record DEFAULT_CONFIG();

// Creates saves, mods, resourcepacks, shaderpacks and config under minecraft_dir (and the
// folder itself). Throws std::system_error "Cannot create the folder {path}: {cause}" on any
// failure other than an existing folder.
void initialize_folders(const std::string& minecraft_dir);

// initialize_folders, then a check that a file can be written in minecraft_dir (the check
// leaves nothing behind). Throws std::system_error naming the folder and the cause when the
// folder cannot be used: "Cannot create the folder {path}: {cause}" or
// "Cannot write in the folder {path}: {cause}".
void check_game_folder(const std::string& minecraft_dir);

// On Windows, sets the file's attributes to exactly "hidden"; elsewhere does nothing.
// Never fails.
void hide_file_windows(const std::string& file_path);

// Loads the record (writing the defaults over a missing or damaged file), fills in the
// session tokens of a Microsoft ("online") session from the credential store and creates
// the game folder's sub-folders.
// Throws when the folders cannot be created.
Record load_config();

// load_config without the game folder: the window checks that itself, so that a game folder
// that cannot be created does not stop the launcher from starting. Throws when the data folder
// cannot be created.
Record load_config_record();

// Writes the whole record (tokens to the credential store, the rest to the file).
// Never throws: failures print "Error saving config: {e}" on standard output. A system
// without a credential store is reported once a run, and only when a token has to be stored
// or read: removing the tokens of an offline or signed-out session from it is no failure.
void save_config(const Record& config_data);

}  // namespace norvane::config
