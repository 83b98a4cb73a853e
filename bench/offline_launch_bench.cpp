// PLAY on an installed Fabric release (the test game as 1.20.1, its Fabric loader, Java
// runtime and CustomSkinLoader installed from the loopback mirrors) up to the game's first
// output line, with the services online, refusing their connections, and as black holes
// (connections accepted, never answered), side by side in one run. Each launch is the whole
// of PLAY: the pre-launch preparation of the game folder, then the engine's launch with the
// Java runtime resolved from the game folder.
//
//   offline_launch_bench [--rounds N]
//
// Prints, per case, the best and median time to the game's first line, each beside the bound
// of its case: the same game command started directly (the floor of any launcher), the online
// launch, and for the black hole the online launch plus the Fabric loader list's fixed
// 10-second time-out, which every launch must wait out once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fabric.h"
#include "engine/game_process.h"
#include "engine/launch_pipeline.h"
#include "engine/launch_preparation.h"
#include "engine/minecraft_engine.h"
#include "engine/safe_path.h"
#include "support/fabric_mirror.h"
#include "support/modrinth_fake.h"
#include "support/runtime_mirror.h"
#include "support/temp_dir.h"
#include "support/test_game.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace norvane;

namespace {

constexpr double kLoaderListTimeoutMs = 10000;  // the one time-out a black-holed launch waits

// The loopback services with the test game installed as Fabric 1.20.1 in a game folder.
struct Installed {
    Installed() : mirror(test::test_game_mirror_options({"1.20.1"})) {
        test::serve_fabric(mirror);
        test::serve_java_runtime(mirror);
        modrinth.serve_project_file("customskinloader", "1.20.1",
                                    "CustomSkinLoader_Fabric-14.22.jar",
                                    "PK\x03\x04 CustomSkinLoader for Fabric");
        endpoints = mirror.endpoints();
        endpoints.modrinth_api = modrinth.server().url("/api");
        endpoints.modrinth_cdn = modrinth.server().url("/cdn");
        endpoints.modrinth_site = modrinth.server().url("/site");
        engine::install_fabric("1.20.1", game.path(), "0.19.3", {}, endpoints);
        engine::get_automated_java_runtime("1.20.1", game.path(), {}, endpoints);
    }

    void set_reach(test::Reach reach) {
        mirror.server().set_reach(reach);
        modrinth.server().set_reach(reach);
    }

    test::GameMirror mirror;
    test::FakeModrinth modrinth;
    config::Endpoints endpoints;
    test::TempDir game;
};

engine::LaunchOptions player() {
    engine::LaunchOptions options;
    options.username = "Alex";
    options.uuid = "ec561538f3fd461daff5086b22154bce";
    options.jvmArguments = {"-Xmx256M", "-Xms64M"};
    return options;
}

// One PLAY: milliseconds from the press to the game's first line (the first log line after the
// window was hidden). Throws when the game never printed.
double play_to_first_line(Installed& installed) {
    const std::string dir = engine::path_utf8(installed.game.path());
    std::optional<Clock::time_point> hidden, first_line;
    engine::LaunchCallbacks callbacks;
    callbacks.log_callback = [&](const std::string&) {
        if (hidden && !first_line)
            first_line = Clock::now();
    };
    callbacks.hide_callback = [&] { hidden = Clock::now(); };
    engine::LaunchServices services;
    services.endpoints = installed.endpoints;
    services.update_playing = [](const std::string&) {};
    services.update_idle = [] {};
    services.game_running = [](const std::string&) { return false; };
    engine::LaunchOptions options = player();
    const config::Record config_data = {{"session_data", {{"username", "Alex"}}}};

    auto pressed = Clock::now();
    engine::apply_cosmetics_and_options(config_data, dir, "1.20.1", [](const std::string&) {});
    engine::run_install_and_launch("1.20.1", dir, options, callbacks, services);
    if (!first_line)
        throw std::runtime_error("the game printed nothing");
    return std::chrono::duration<double, std::milli>(*first_line - pressed).count();
}

// The floor: the launch command of the installed profile started directly.
double bare_game_to_first_line(Installed& installed) {
    engine::LaunchOptions options = player();
    options.executablePath = engine::get_automated_java_runtime("1.20.1", installed.game.path(), {},
                                                                installed.endpoints);
    std::vector<std::string> command = engine::get_minecraft_command(
        engine::fabric_version_id("0.19.3", "1.20.1"), installed.game.path(), options);
    auto start = Clock::now();
    platform::Process game = engine::start_game_process(command, installed.game.path());
    platform::LineReader lines(game);
    if (!lines.next())
        throw std::runtime_error("the game printed nothing");
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    while (lines.next()) {
    }
    game.wait();
    return ms;
}

struct Figures {
    double best = 0;
    double median = 0;
};

Figures figures(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

int parse_rounds(int argc, char** argv) {
    if (argc == 1)
        return 3;
    if (argc == 3 && std::string(argv[1]) == "--rounds")
        return std::max(1, std::stoi(argv[2]));
    throw std::runtime_error("usage: offline_launch_bench [--rounds N]");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int rounds = parse_rounds(argc, argv);
        Installed installed;
        const std::vector<std::pair<std::string, test::Reach>> cases = {
            {"online", test::Reach::serving},
            {"refused", test::Reach::refusing},
            {"black hole", test::Reach::silent},
        };
        std::map<std::string, std::vector<double>> times;
        // A first launch online fetches CustomSkinLoader and warms the caches; not counted.
        play_to_first_line(installed);
        for (int round = 0; round < rounds; ++round) {
            times["bare game"].push_back(bare_game_to_first_line(installed));
            for (const auto& [name, reach] : cases) {
                installed.set_reach(reach);
                times[name].push_back(play_to_first_line(installed));
            }
            installed.set_reach(test::Reach::serving);
        }

        std::printf(
            "PLAY to the game's first line, installed Fabric 1.20.1 (test game), %d rounds, "
            "times in ms\n\n",
            rounds);
        std::printf("%-34s %9s %9s   %s\n", "case", "best", "median", "bound / target");
        const Figures bare = figures(times["bare game"]);
        const Figures online = figures(times["online"]);
        const Figures refused = figures(times["refused"]);
        const Figures hole = figures(times["black hole"]);
        std::printf("%-34s %9.0f %9.0f   the floor: no launcher\n", "game command started directly",
                    bare.best, bare.median);
        std::printf("%-34s %9.0f %9.0f   %.2f x the floor\n", "online", online.best, online.median,
                    online.median / bare.median);
        std::printf("%-34s %9.0f %9.0f   %.2f x online (target <= 1.20)\n",
                    "services refuse connections", refused.best, refused.median,
                    refused.median / online.median);
        std::printf(
            "%-34s %9.0f %9.0f   online + %.1f s (bound: online + %.0f s time-out; target <= "
            "online + 12 s)\n",
            "services are black holes", hole.best, hole.median,
            (hole.median - online.median) / 1000, kLoaderListTimeoutMs / 1000);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "offline_launch_bench: " << e.what() << "\n";
        return 1;
    }
}
