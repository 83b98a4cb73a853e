// The mods tab: installed Fabric mods and the Modrinth browser.
#include "ui/ui_components.h"

namespace norvane::ui {

void NorvaneClientUI::setup_mods_tab_ui() {}

void NorvaneClientUI::refresh_installed_mods() {}

}  // namespace norvane::ui
