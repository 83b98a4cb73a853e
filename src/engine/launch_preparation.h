// The game-folder files prepared before every launch, Fabric or not:
//
//   options.txt                          its resourcePacks: line enables every entry of
//                                        resourcepacks/ (after "vanilla")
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

// "resourcePacks:[\"vanilla\",\"<name>\",...]" for the pack names in the order given. A name's
// double quotes, backslashes and control characters are escaped as in JSON, so the line stays
// one line and one list whatever a folder entry is called.
std::string resource_packs_line(const std::vector<std::string>& pack_names);

// The skin loader's configuration, pretty-printed with four spaces, ASCII only, the
// platform's line ends (CR LF on Windows) and no line end after the closing brace.
std::string skin_loader_config_text();

// The preparation for the game folder `mc_dir` (UTF-8), reading `skin_path`, `cape_path`,
// `cape_enabled` and session_data.username of the configuration record. Logs through `log`:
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
                                 const LogCallback& log);

}  // namespace norvane::engine
