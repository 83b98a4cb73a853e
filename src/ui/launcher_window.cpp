#include "ui/launcher_window.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "ui/ui_components.h"

namespace norvane::ui {

void run_launcher_window(int& argc, char** argv) {
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName("NorvaneClient");
        auto window = std::make_unique<NorvaneClientUI>();
        window->show();
        QApplication::exec();
        window.reset();
    }
    // Worker threads may still be running; end them with the process instead of running
    // the static destructors under their feet.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::quick_exit(0);
}

}  // namespace norvane::ui
