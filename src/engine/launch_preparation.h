// The game-folder files prepared before every launch, Fabric or not:
//
//   options.txt                          its resourcePacks: line enables every entry of
//                                        resourcepacks/, in the form the launched release
//                                        reads (see PackListForm)
//   CustomSkinLoader/LocalSkin/skins/{username}.png   the configured skin
//   CustomSkinLoader/LocalSkin/capes/{username}.png   the configured cape, when switched on
//   CustomSkinLoader/CustomSkinLoader.json, CustomSkinLoader/config.json
//                                        the skin loader's sources: local files, then Mojang
//
// The work never fails towards its caller: each of its two sections turns its failure into a
// log line, and the launch goes on.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"

namespace norvane::engine {

// One line for the launcher's log console.
using LogCallback = std::function<void(const std::string&)>;

// How a release names the packs of its resourcepacks folder in options.txt: since 1.13 (from
// its first snapshot, 17w43a, on) as "file/<name>" after the built-in "vanilla"; before that
// by the bare name, with no "vanilla" entry.
enum class PackListForm { file_entries, bare_names };

// The form `version_id` reads. Release, pre-release, candidate and snapshot ids ("1.12.2",
// "1.13-pre7", "1.14 Pre-Release 1", "17w43a", "26.1") and Fabric launch ids
// ("fabric-loader-0.15.11-1.12.2") are judged by the id; any other id by its installed profile
// in `game_dir` (the release it inherits from, else its release time); an id that tells
// nothing either way gets the form of today's releases.
PackListForm pack_list_form(const std::string& version_id, const std::filesystem::path& game_dir);

// "resourcePacks:[...]" for the pack names in the order given, in the given form:
// "vanilla" then "file/<name>" each, or the bare names. A name's double quotes, backslashes and
// control characters are escaped as in JSON, so the line stays one line and one list whatever a
// folder entry is called.
std::string resource_packs_line(const std::vector<std::string>& pack_names,
                                PackListForm form = PackListForm::file_entries);

// The skin loader's configuration, pretty-printed with four spaces, ASCII only, the
// platform's line ends (CR LF on Windows) and no line end after the closing brace.
std::string skin_loader_config_text();

// The preparation for a launch of the release `version` in the game folder `mc_dir` (UTF-8),
// reading `skin_path`, `cape_path`, `cape_enabled` and session_data.username of the
// configuration record. Logs through `log`:
//   "[System] Auto-enabled {n} resource pack(s) in options.txt"
//   "[System Warning] Could not update resource packs in options.txt: {e}"
//   "[System] CustomSkinLoader: Skin applied for {username}."
//   "[System] CustomSkinLoader: Cape applied for {username}."
//   "[System] CustomSkinLoader configurations updated successfully."
//   "[System Warning] Could not write skin config: {e}"
// A player name that is not one plain file name (a path separator, "..", a drive) names no
// skin file: the skin and cape are left out with a warning and the configuration is still
// written.
void apply_cosmetics_and_options(const config::Record& config_data, const std::string& mc_dir,
                                 const std::string& version, const LogCallback& log);

}  // namespace norvane::engine
