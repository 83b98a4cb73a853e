#include "ui/window_services.h"

#include "ui/ui_components.h"

#include "presence/discord_rpc.h"

namespace norvane::ui {

WindowServices default_window_services() {
    WindowServices services;
    services.load_config = [] { return config::load_config(); };
    services.save_config = [](const config::Record& record) { config::save_config(record); };
    services.start_rpc = [] { presence::start_rpc(); };
    services.stop_rpc = [] { presence::stop_rpc(); };
    services.resource_dir = [] { return resource_path(""); };
    return services;
}

}  // namespace norvane::ui
