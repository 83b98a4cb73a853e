// CustomSkinLoader, the client mod that shows the launcher's local skin and cape in the game
// (offline play included), kept current from Modrinth for every Fabric launch.
#pragma once

#include <string>

#include "config/endpoints.h"
#include "engine/launch_preparation.h"
#include "engine/reachability.h"

namespace norvane::engine {

// Makes the game folder's mods/ hold the current Fabric build of CustomSkinLoader for the
// release `version`, as Modrinth lists it. CustomSkinLoader jars are the files of mods/ whose
// names contain "customskinloader" in any case and end in ".jar".
//
// A present jar with the digest Modrinth lists for the current file is kept and nothing is
// downloaded ("[System] CustomSkinLoader is up to date: {name}"). Otherwise the file is
// downloaded into mods/ and checked against that digest (a file record without one is refused:
// the jar runs inside the game). Only then are the other CustomSkinLoader jars removed: when
// Modrinth cannot be asked, or the download fails, the jars present stay, so the player's
// skins keep working offline ("[System] Keeping the installed CustomSkinLoader mod: {names}").
//
// `network` is the launch's view of the network: when a service of the launch has timed out,
// Modrinth is not asked at all. Never fails: every problem is a line for `log_callback`, and
// the launch goes on.
void setup_custom_skin_loader(const std::string& version, const std::string& minecraft_dir,
                              const LogCallback& log_callback,
                              const config::Endpoints& endpoints = config::endpoints(),
                              Reachability* network = nullptr);

}  // namespace norvane::engine
