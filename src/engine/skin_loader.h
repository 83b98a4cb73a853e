// CustomSkinLoader, the client mod that shows the launcher's local skin and cape in the game
// (offline play included), fetched afresh from Modrinth for every Fabric launch.
#pragma once

#include <string>

#include "config/endpoints.h"
#include "engine/launch_preparation.h"

namespace norvane::engine {

// Removes every CustomSkinLoader jar from the game folder's mods/ (names containing
// "customskinloader" in any case and ending in ".jar"), then downloads the Fabric build of
// CustomSkinLoader for the release `version` from Modrinth into mods/, checked against the
// digest Modrinth lists for it (a file record without one is refused: the jar runs inside
// the game). Never fails: every problem is a line for `log_callback`, and the launch goes on
// without the mod.
void setup_custom_skin_loader(const std::string& version, const std::string& minecraft_dir,
                              const LogCallback& log_callback,
                              const config::Endpoints& endpoints = config::endpoints());

}  // namespace norvane::engine
