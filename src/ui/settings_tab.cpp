// The settings tab: game folder, memory and Java path.
#include "ui/ui_components.h"

namespace norvane::ui {

void NorvaneClientUI::setup_settings_tab_ui() {}

}  // namespace norvane::ui
