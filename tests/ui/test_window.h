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
        // No network and no game folder: a fixed release list, no folders made, and a
        // Microsoft sign-in and a launch that fail at once.
        s.initialize_folders = [](const std::string&) {};
        s.check_game_folder = [](const std::string&) {};
        s.get_minecraft_releases = [] {
            return engine::ReleaseList{{"1.20.1", "1.16.5"}, std::nullopt};
        };
        s.sign_in.sign_in_available = [] { return false; };
        s.launch.apply_cosmetics_and_options = [](const std::string&, const std::string&,
                                                  const config::Record&,
                                                  const LaunchServices::LogCallback&) {};
        return s;
    }
};

class TestWindow : public NorvaneClientUI {
  public:
    explicit TestWindow(FakeServices& fake) : NorvaneClientUI(fake.make()) {}
    TestWindow(FakeServices& /*fake*/, WindowServices services)
        : NorvaneClientUI(std::move(services)) {}

    int mods_refreshes = 0;
    int packs_refreshes = 0;
    int skin_refreshes = 0;

    void refresh_installed_mods() override { ++mods_refreshes; }
    void refresh_installed_resourcepacks() override { ++packs_refreshes; }
    void refresh_skin_preview() override { ++skin_refreshes; }
};

}  // namespace norvane::ui::testing
