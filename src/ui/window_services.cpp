#include "ui/window_services.h"

#include "ui/ui_components.h"

#ifdef NORVANE_HAVE_PRESENCE
#include "presence/discord_rpc.h"
#endif

namespace norvane::ui {

WindowServices default_window_services() {
    WindowServices services;
    services.load_config = [] { return config::load_config(); };
    services.save_config = [](const config::Record& record) { config::save_config(record); };
#ifdef NORVANE_HAVE_PRESENCE
    services.start_rpc = [] { presence::start_rpc(); };
    services.stop_rpc = [] { presence::stop_rpc(); };
#else
    // Built without the presence service: the window runs without a Discord status.
    services.start_rpc = [] {};
    services.stop_rpc = [] {};
#endif
    services.resource_dir = [] { return resource_path(""); };
    return services;
}

}  // namespace norvane::ui
