// A main window wired to fake services: no data folder, no Discord, assets from a folder
// the test chooses. Counts the refresh calls the tabs make.
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "ui/ui_components.h"

namespace norvane::ui::testing {

struct FakeServices {
    config::Record config =
        config::Record{{"login_mode", "offline"},
                       {"session_data", {{"username", "Steve"}, {"uuid", "ab"}, {"token", ""}}}};
    std::string resource_dir = "/nonexistent-resource-dir";
    int start_rpc_calls = 0;
    int stop_rpc_calls = 0;

    WindowServices make() {
        WindowServices s;
        s.load_config = [this] { return config; };
        s.save_config = [](const config::Record&) {};
        s.start_rpc = [this] { ++start_rpc_calls; };
        s.stop_rpc = [this] { ++stop_rpc_calls; };
        s.resource_dir = [this] { return resource_dir; };
        return s;
    }
};

class TestWindow : public NorvaneClientUI {
  public:
    explicit TestWindow(FakeServices& fake) : NorvaneClientUI(fake.make()) {}

    int mods_refreshes = 0;
    int packs_refreshes = 0;
    int skin_refreshes = 0;

    void refresh_installed_mods() override { ++mods_refreshes; }
    void refresh_installed_resourcepacks() override { ++packs_refreshes; }
    void refresh_skin_preview() override { ++skin_refreshes; }
};

}  // namespace norvane::ui::testing
