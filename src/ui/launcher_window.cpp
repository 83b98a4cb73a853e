#include "ui/launcher_window.h"

#include <QApplication>
#include <iostream>
#include <memory>

#include "config/config.h"
#include "platform/process.h"
#include "ui/single_instance.h"
#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

std::string user_name() {
    return qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER")).toStdString();
}

}  // namespace

void run_launcher_window(int& argc, char** argv) {
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName("NorvaneClient");
        SingleInstance instance(single_instance_name(user_name(), config::APPDATA_DIR()));
        if (!instance.hand_over_to_running()) {
            auto window = std::make_unique<NorvaneClientUI>();
            instance.on_request([w = window.get()] { w->bring_to_front(); });
            window->show();
            QApplication::exec();
            window.reset();
        }
    }
    // Worker threads may still be running; end them with the process instead of running
    // the static destructors under their feet.
    std::cout.flush();
    std::cerr.flush();
    platform::end_process_now(0);
}

}  // namespace norvane::ui
