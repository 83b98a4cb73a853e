// The launcher window as the program starts it (with its packaged images), up to its first
// frame. The configuration comes from a fixed record with a stored session, so the dashboard
// is what comes up, and no presence service is started.
#include <QApplication>

#include "startup_child.h"
#include "ui/ui_components.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    norvane::ui::WindowServices services;
    services.resource_dir = [] { return norvane::ui::resource_path(""); };
    services.load_config = [] {
        return norvane::config::Record{
            {"login_mode", "offline"},
            {"session_data", {{"username", "Bench"}, {"uuid", "0"}, {"token", ""}}}};
    };
    services.save_config = [](const norvane::config::Record&) {};
    services.start_rpc = [] {};
    services.stop_rpc = [] {};
    norvane::ui::NorvaneClientUI window(std::move(services));
    bench::FirstFrameProbe probe;
    app.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
