// The play tab: greeting (row 0), banner (row 1), log console (row 2), launch bar (row 3).
#include <QGridLayout>

#include "ui/ui_components.h"

namespace norvane::ui {

void NorvaneClientUI::setup_play_tab_ui() {
    auto* grid = new QGridLayout(tab_play_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);
    build_log_console(tab_play_frame);
}

}  // namespace norvane::ui
