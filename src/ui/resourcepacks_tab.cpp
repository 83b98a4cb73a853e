// The resource packs tab: installed packs and the Modrinth browser.
#include "ui/ui_components.h"

namespace norvane::ui {

void NorvaneClientUI::setup_resourcepacks_tab_ui() {}

void NorvaneClientUI::refresh_installed_resourcepacks() {}

}  // namespace norvane::ui
