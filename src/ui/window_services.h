// The outside services the main window calls: the configuration store and the presence
// service. The program uses the real ones; tests hand in their own.
#pragma once

#include <functional>
#include <string>

#include "config/config.h"

namespace norvane::ui {

struct WindowServices {
    std::function<config::Record()> load_config;
    std::function<void(const config::Record&)> save_config;
    std::function<void()> start_rpc;
    std::function<void()> stop_rpc;
    // The folder that holds the program's packaged files (the assets folder lives in it).
    std::function<std::string()> resource_dir;
};

// The real services: config::load_config and save_config, the presence service, and the
// folder of the running executable.
WindowServices default_window_services();

}  // namespace norvane::ui
