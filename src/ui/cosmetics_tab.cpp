// The cosmetics tab: skin and cape choice with the preview.
#include "ui/ui_components.h"

namespace norvane::ui {

void NorvaneClientUI::setup_cosmetics_tab_ui() {}

void NorvaneClientUI::refresh_skin_preview() {}

}  // namespace norvane::ui
