// PLAY end to end on the engine thread: install_and_launch against the loopback game, Fabric
// and Modrinth mirrors, with the test game jar as the game. Every callback is recorded in
// order (status texts, log lines, hide and unhide, presence switches, leftover checks), and the
// recorded launch is compared with the sequence the play tab relies on.
#include "engine/launch_pipeline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "engine/fabric.h"
#include "engine/launch_preparation.h"
#include "engine/runtime.h"
#include "engine/safe_path.h"
#include "install_check.h"
#include "support/fabric_mirror.h"
#include "support/modrinth_fake.h"
#include "support/runtime_mirror.h"
#include "support/test_game.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;
using testing::TempFolder;

const std::string kToken = "test-access-token-0123456789";
const std::string kSkinLoaderJar = "CustomSkinLoader_Fabric-14.22.jar";
const std::string kSkinLoaderBytes = "PK\x03\x04 CustomSkinLoader for Fabric";

// The texts the pipeline itself sends; the installers' own statuses are left out of the
// recorded sequence.
bool pipeline_status(const std::string& text) {
    for (const char* start :
         {"Checking skin loader...", "Version already installed. Checking files...",
          "Verifying Vanilla ", "Installing Fabric loader ", "Generating launch command...",
          "Resolving Java runtime...", "Launching Minecraft (", "Ready to Play",
          "Error occurred during launch"})
        if (text.starts_with(start))
            return true;
    return false;
}

// Every callback of one launch, in order, as "kind: text" entries.
class Recorder {
  public:
    // Leftover checks answer from `leftovers` (then no).
    explicit Recorder(std::deque<bool> leftovers = {}) : state_(std::make_shared<State>()) {
        state_->leftovers = std::move(leftovers);
    }

    LaunchCallbacks callbacks(bool window = true) const {
        auto state = state_;
        LaunchCallbacks c;
        c.status_callback = [state](const std::string& text) {
            state->add("status: " + text,
                       text == "Ready to Play" || text == "Error occurred during launch");
        };
        c.log_callback = [state](const std::string& line) { state->add("log: " + line); };
        c.progress_callback = [state](std::int64_t value) {
            state->add("progress: " + std::to_string(value));
        };
        c.max_callback = [state](std::int64_t value) {
            state->add("max: " + std::to_string(value));
        };
        if (window) {
            c.hide_callback = [state] { state->add("hide"); };
            c.unhide_callback = [state] { state->add("unhide"); };
        }
        c.failure_callback = [state](const std::string& message) {
            state->add("failed: " + message);
        };
        c.crash_callback = [state](const GameExit& exit) {
            {
                std::lock_guard lock(state->mutex);
                state->crash_lines = exit.last_lines;
            }
            state->add("crashed: " + std::to_string(exit.exit_code) + " " +
                       (exit.crash_report ? path_utf8(utf8_path(*exit.crash_report).filename())
                                          : std::string("no report")));
        };
        return c;
    }

    LaunchServices services(const config::Endpoints& endpoints) const {
        auto state = state_;
        LaunchServices s;
        s.endpoints = endpoints;
        s.install.download.retry_delay = std::chrono::milliseconds(5);
        s.update_playing = [state](const std::string& version) {
            state->add("playing: " + version);
        };
        s.update_idle = [state] { state->add("idle"); };
        s.game_running = [state](const std::string&) {
            std::lock_guard lock(state->mutex);
            state->events.push_back("leftover check");
            if (state->leftovers.empty())
                return false;
            bool running = state->leftovers.front();
            state->leftovers.pop_front();
            return running;
        };
        s.wait = [state](std::chrono::milliseconds duration) {
            state->add("wait " + std::to_string(duration.count()) + " ms");
        };
        return s;
    }

    // Every event once the launch has made its last report (progress 0 after the final
    // status).
    Strings finished() const {
        std::unique_lock lock(state_->mutex);
        bool done =
            state_->changed.wait_for(lock, std::chrono::minutes(3), [&] { return state_->done; });
        EXPECT_TRUE(done) << "the launch did not finish: "
                          << ::testing::PrintToString(state_->events);
        return state_->events;
    }

    // The last lines a crash report carried.
    Strings crash_lines() const {
        finished();
        std::lock_guard lock(state_->mutex);
        return state_->crash_lines;
    }

    // Log lines, in order.
    Strings log() const {
        Strings lines;
        for (const std::string& event : finished())
            if (event.starts_with("log: "))
                lines.push_back(event.substr(5));
        return lines;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Strings events;
        Strings crash_lines;
        std::deque<bool> leftovers;
        bool final_status = false;
        bool done = false;

        void add(std::string event, bool is_final_status = false) {
            std::lock_guard lock(mutex);
            if (final_status && event.starts_with("progress: "))
                done = true;
            final_status = final_status || is_final_status;
            events.push_back(std::move(event));
            changed.notify_all();
        }
    };
    std::shared_ptr<State> state_;
};

struct Sequence {
    Strings steps;        // the game's output folded into one "game output" step
    Strings game_output;  // the game's lines as logged
};

// The recorded launch without the installers' progress and status reports (the final progress
// report kept) and with the game's output, the log lines between hide (or the presence switch
// when nothing hides) and the next other event, taken apart.
Sequence sequence_of(const Strings& events) {
    Sequence s;
    bool in_game = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::string& e = events[i];
        bool last = i + 1 == events.size();
        if ((e.starts_with("progress: ") || e.starts_with("max: ")) && !last)
            continue;
        if (e.starts_with("status: ") && !pipeline_status(e.substr(8)))
            continue;
        if (in_game && e.starts_with("log: ")) {
            s.game_output.push_back(e.substr(5));
            continue;
        }
        in_game = false;
        s.steps.push_back(e);
        if (e == "hide") {
            in_game = true;
            s.steps.push_back("game output");
        }
    }
    return s;
}

// An entry with a '*' matches any step that starts with the text before it and ends with the
// text after it.
void expect_steps(const Strings& actual, const Strings& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::size_t star = expected[i].find('*');
        if (star == std::string::npos) {
            EXPECT_EQ(actual[i], expected[i]) << "step " << i;
            continue;
        }
        std::string start = expected[i].substr(0, star), end = expected[i].substr(star + 1);
        EXPECT_TRUE(actual[i].size() >= start.size() + end.size() && actual[i].starts_with(start) &&
                    actual[i].ends_with(end))
            << "step " << i << ": " << actual[i];
    }
}

std::string command_head(const Strings& command) {
    std::string head = "log: Command:";
    for (std::size_t i = 0; i < std::min<std::size_t>(10, command.size()); ++i)
        head += " " + command[i];
    return head + " ... (arguments truncated)";
}

LaunchOptions player(const std::string& java = "") {
    LaunchOptions options;
    options.username = "Alex";
    options.uuid = "ec561538f3fd461daff5086b22154bce";
    options.token = kToken;
    options.jvmArguments = {"-Xmx256M", "-Xms64M"};
    options.executablePath = java;
    return options;
}

// The game mirror with the test game as the client of the given releases (none: only the
// version list), Fabric for 1.20.1, the Java runtimes, and a Modrinth that serves
// CustomSkinLoader for 1.20.1.
struct Services {
    explicit Services(std::vector<std::string> releases)
        : mirror(test::test_game_mirror_options(std::move(releases))) {
        test::serve_fabric(mirror);
        test::serve_java_runtime(mirror);
        modrinth.serve_project_file("customskinloader", "1.20.1", kSkinLoaderJar, kSkinLoaderBytes);
        endpoints = mirror.endpoints();
        endpoints.modrinth_api = modrinth.server().url("/api");
        endpoints.modrinth_cdn = modrinth.server().url("/cdn");
        endpoints.modrinth_site = modrinth.server().url("/site");
    }
    // Requests for a path below the Fabric meta service.
    std::size_t fabric_meta_requests(const std::string& path) {
        std::string base = mirror.server().base_url();
        return mirror.server().request_count(endpoints.fabric_meta.substr(base.size()) + path);
    }

    test::GameMirror mirror;
    test::FakeModrinth modrinth;
    config::Endpoints endpoints;
};

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string joined(const Strings& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The steps of a Fabric launch of 1.20.1 from "Generating launch command..." to its end, the
// Java runtime resolved to `java` and the game exiting with 0.
Strings resolved_fabric_launch(const std::string& java, const std::string& launch_id,
                               const Strings& command) {
    return {
        "status: Generating launch command...",
        "status: Resolving Java runtime...",
        "log: [System] Required Mojang runtime: 'java-runtime-gamma' - checking installation...",
        "log: [System] Mojang runtime resolved: " + java,
        "status: Launching Minecraft (Fabric)...",
        "log: ------ STARTING MINECRAFT SUBPROCESS (FABRIC) ------",
        "log: Launch Profile: " + launch_id,
        "log: Using Java Executable: " + java,
        command_head(command),
        "playing: 1.20.1",
        "hide",
        "game output",
        "leftover check",
        "unhide",
        "idle",
        "log: ------ MINECRAFT EXITED WITH CODE 0 ------",
        "status: Ready to Play",
        "progress: 0",
    };
}

Strings followed_by(Strings steps, const Strings& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST(LaunchPipeline, FabricReleaseFromAnEmptyGameFolder) {
    Services services({"1.20.1"});
    TempFolder game;
    fs::path folder = game.path() / "new game";  // missing: the launch creates it
    std::string dir = path_utf8(folder);
    fs::create_directories(folder / "resourcepacks/Faithful");
    fs::create_directories(game.path() / "picked");
    std::ofstream(game.path() / "picked/skin.png", std::ios::binary) << "SKIN";

    // The play tab prepares the folder first, then starts the engine.
    Recorder recorder;
    Json config_data = {{"skin_path", path_utf8(game.path() / "picked/skin.png")},
                        {"session_data", {{"username", "Alex"}}}};
    apply_cosmetics_and_options(config_data, dir, "1.20.1", recorder.callbacks().log_callback);
    install_and_launch("1.20.1", dir, player(), recorder.callbacks(),
                       recorder.services(services.endpoints));

    Sequence run = sequence_of(recorder.finished());
    std::optional<fs::path> java = get_runtime_executable_path("java-runtime-gamma", folder);
    ASSERT_TRUE(java);
    LaunchOptions resolved = player(path_utf8(*java));
    const std::string launch_id = "fabric-loader-0.19.3-1.20.1";
    Strings command = get_minecraft_command(launch_id, folder, resolved);
    expect_steps(
        run.steps,
        followed_by(
            {
                "log: [System] Auto-enabled 1 resource pack(s) in options.txt",
                "log: [System] CustomSkinLoader: Skin applied for Alex.",
                "log: [System] CustomSkinLoader configurations updated successfully.",
                "status: Checking skin loader...",
                "log: [System] Checking Modrinth for CustomSkinLoader compatibility with 1.20.1...",
                "log: [System] Downloading " + kSkinLoaderJar + " for Minecraft 1.20.1...",
                "log: [System] CustomSkinLoader mod successfully installed: " + kSkinLoaderJar,
                "status: Verifying Vanilla 1.20.1...",
                "status: Installing Fabric loader 0.19.3 for Minecraft 1.20.1...",
            },
            resolved_fabric_launch(path_utf8(*java), launch_id, command)));

    // The game ran from the game folder with the Fabric loader, the player's token masked.
    test::GameReport report = test::parse_game_report(joined(run.game_output));
    ASSERT_TRUE(report.complete) << joined(run.game_output);
    EXPECT_EQ(report.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_TRUE(report.client_present);
    EXPECT_EQ(fs::canonical(report.cwd), fs::canonical(folder));
    auto token_arg = std::find(report.args.begin(), report.args.end(), "--accessToken");
    ASSERT_NE(token_arg, report.args.end());
    EXPECT_EQ(*(token_arg + 1), kTokenMask);
    for (const std::string& line : run.game_output)
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;

    // Everything the game needs is in place.
    testing::expect_complete(folder, "1.20.1", services.mirror);
    EXPECT_TRUE(fs::exists(folder / "versions/fabric-loader-0.19.3-1.20.1"));
    EXPECT_EQ(read_file(folder / "mods" / kSkinLoaderJar), kSkinLoaderBytes);
    EXPECT_EQ(read_file(folder / "CustomSkinLoader/LocalSkin/skins/Alex.png"), "SKIN");
    EXPECT_TRUE(fs::exists(folder / "CustomSkinLoader/CustomSkinLoader.json"));
    EXPECT_TRUE(fs::exists(folder / "CustomSkinLoader/config.json"));
    EXPECT_EQ(read_file(folder / "options.txt"), "resourcePacks:[\"vanilla\",\"file/Faithful\"]\n");
}

// An installed Fabric id launches at once; a second Minecraft keeps the launcher hidden and
// the presence on playing until it has gone; Modrinth being away costs only the skin loader.
// Then a Java path to nothing fails the launch, and the window comes back though never hidden.
TEST(LaunchPipeline, InstalledFabricLaunchesFastAndMissingJavaFails) {
    Services services({"1.20.1"});
    TempFolder game;
    std::string dir = path_utf8(game.path());
    install_fabric("1.20.1", game.path(), "0.19.3", {}, services.endpoints);
    std::string java = get_automated_java_runtime("1.20.1", game.path(), {}, services.endpoints);
    fs::create_directories(game.path() / "mods");
    std::ofstream(game.path() / "mods/CustomSkinLoader_Fabric-14.20.jar") << "old";
    std::string closed;
    {
        test::HttpServer gone;  // a port that no longer listens
        closed = gone.base_url();
    }
    config::Endpoints endpoints = services.endpoints;
    endpoints.modrinth_api = closed + "/api";
    endpoints.modrinth_cdn = closed + "/cdn";
    std::size_t mirror_requests = services.mirror.server().request_count();

    Recorder recorder({true, true});  // another Minecraft runs on for two more checks
    install_and_launch("1.20.1", dir, player(java), recorder.callbacks(),
                       recorder.services(endpoints));
    Sequence run = sequence_of(recorder.finished());
    Strings command =
        get_minecraft_command("fabric-loader-0.19.3-1.20.1", game.path(), player(java));
    const std::string kept =
        "log: [System] Keeping the installed CustomSkinLoader mod: "
        "CustomSkinLoader_Fabric-14.20.jar";
    expect_steps(
        run.steps,
        {
            "status: Checking skin loader...",
            "log: [System] Checking Modrinth for CustomSkinLoader compatibility with 1.20.1...",
            "log: [System Warning] CustomSkinLoader auto-download failed: *",
            kept,
            "status: Version already installed. Checking files...",
            "log: [System] Fast Launch: version 'fabric-loader-0.19.3-1.20.1' is already "
            "installed.",
            "status: Generating launch command...",
            "status: Launching Minecraft (Fabric)...",
            "log: ------ STARTING MINECRAFT SUBPROCESS (FABRIC) ------",
            "log: Launch Profile: fabric-loader-0.19.3-1.20.1",
            "log: Using Java Executable: " + java,
            command_head(command),
            "playing: 1.20.1",
            "hide",
            "game output",
            "leftover check",
            "wait 2000 ms",
            "leftover check",
            "wait 2000 ms",
            "leftover check",
            "unhide",
            "idle",
            "log: ------ MINECRAFT EXITED WITH CODE 0 ------",
            "status: Ready to Play",
            "progress: 0",
        });
    EXPECT_TRUE(test::parse_game_report(joined(run.game_output)).complete);
    // No installation: the only requests were the loader list and the game list of Fabric.
    EXPECT_EQ(services.mirror.server().request_count(), mirror_requests + 2);
    // Modrinth could not say which file is current: the player's skin mod stays.
    EXPECT_TRUE(fs::exists(game.path() / "mods/CustomSkinLoader_Fabric-14.20.jar"));

    Recorder failing;
    std::string missing = path_utf8(game.path() / "no-java" / "bin" / "java");
    install_and_launch("1.20.1", dir, player(missing), failing.callbacks(),
                       failing.services(endpoints));
    expect_steps(
        sequence_of(failing.finished()).steps,
        {
            "status: Checking skin loader...",
            "log: [System] Checking Modrinth for CustomSkinLoader compatibility with 1.20.1...",
            "log: [System Warning] CustomSkinLoader auto-download failed: *",
            kept,
            "status: Version already installed. Checking files...",
            "log: [System] Fast Launch: version 'fabric-loader-0.19.3-1.20.1' is already "
            "installed.",
            "status: Generating launch command...",
            "unhide",
            "idle",
            "status: Error occurred during launch",
            "log: LAUNCH ERROR: Java runtime not found at: '" + missing +
                "'\n\nThe Mojang runtime download may have failed, or the path is invalid.\nYou "
                "can override the Java path manually in the Settings tab.",
            "failed: Java runtime not found at: '" + missing +
                "'\n\nThe Mojang runtime download may have failed, or the path is invalid.\nYou "
                "can override the Java path manually in the Settings tab.",
            "progress: 0",
        });
}

// 1.8.9 is not a Fabric release: a vanilla launch without the skin loader, the loader list
// still asked for; a Java path of spaces counts as none. The game ends in CR LF lines, a blank
// line and bytes that are not UTF-8, writes a crash report and exits with 1, which is an
// ordinary end; the caller then learns the code, the report of this run (not an older one)
// and the last lines.
TEST(LaunchPipeline, VanillaReleaseExitingWithOne) {
    Services services({"1.8.9"});
    TempFolder game;
    std::string dir = path_utf8(game.path());
    fs::create_directories(game.path() / "crash-reports");
    std::ofstream(game.path() / "crash-reports/crash-older-client.txt") << "an older crash";
    LaunchOptions options = player("   ");
    for (const char* property :
         {"-Dnorvane.test.crlf=true", "-Dnorvane.test.blank=true",
          "-Dnorvane.test.invalid_utf8=true", "-Dnorvane.test.lines=20",
          "-Dnorvane.test.crash_report=crash-this-run-client.txt", "-Dnorvane.test.exit=1"})
        options.jvmArguments.push_back(property);

    Recorder recorder;
    install_and_launch("1.8.9", dir, options, recorder.callbacks(),
                       recorder.services(services.endpoints));
    Sequence run = sequence_of(recorder.finished());
    std::optional<fs::path> java = get_runtime_executable_path("jre-legacy", game.path());
    ASSERT_TRUE(java);
    options.executablePath = path_utf8(*java);
    Strings command = get_minecraft_command("1.8.9", game.path(), options);
    expect_steps(
        run.steps,
        {
            "status: Verifying Vanilla 1.8.9...",
            "status: Generating launch command...",
            "status: Resolving Java runtime...",
            "log: [System] Required Mojang runtime: 'jre-legacy' - checking installation...",
            "log: [System] Mojang runtime resolved: " + path_utf8(*java),
            "status: Launching Minecraft (Vanilla)...",
            "log: ------ STARTING MINECRAFT SUBPROCESS (VANILLA) ------",
            "log: Launch Profile: 1.8.9",
            "log: Using Java Executable: " + path_utf8(*java),
            command_head(command),
            "playing: 1.8.9",
            "hide",
            "game output",
            "leftover check",
            "unhide",
            "idle",
            "log: ------ MINECRAFT EXITED WITH CODE 1 ------",
            "status: Ready to Play",
            "crashed: 1 crash-this-run-client.txt",
            "progress: 0",
        });
    ASSERT_GE(run.game_output.size(), 15u);
    Strings tail(run.game_output.end() - 3, run.game_output.end());
    EXPECT_EQ(tail, (Strings{"line 20", "", "bad  utf8"}));
    EXPECT_EQ(recorder.crash_lines(), Strings(run.game_output.end() - 15, run.game_output.end()));
    for (const std::string& line : run.game_output)
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_EQ(test::parse_game_report(joined(run.game_output)).main_class,
              "net.minecraft.client.main.Main");
    EXPECT_GE(services.fabric_meta_requests("/v2/versions/loader"), 1u);
    EXPECT_EQ(services.modrinth.server().request_count(), 0u);
}

// With no network and nothing installed, the launch says what must be downloaded and which
// host it could not reach.
TEST(LaunchPipeline, FailuresBeforeTheGameTakeTheErrorPath) {
    struct Case {
        const char* label;
        std::string version;
        bool offline;
        bool window;
        Strings steps;  // {host}: the mirror's host
    };
    const std::vector<Case> cases = {
        {"no network and nothing installed",
         "1.20.1",
         true,
         true,
         {"log: [System Warning] Fabric's game versions are unavailable (*) and no Fabric loader "
          "is installed for Minecraft 1.20.1: trying Fabric loader 0.15.11.",
          "status: Checking skin loader...",
          "log: [System] Checking Modrinth for CustomSkinLoader compatibility with 1.20.1...",
          "log: [System Warning] CustomSkinLoader auto-download failed: *",
          "status: Verifying Vanilla 1.20.1...", "unhide", "idle",
          "status: Error occurred during launch",
          "log: LAUNCH ERROR: Minecraft 1.20.1 is not installed and must be downloaded first, but "
          "{host} could not be reached (*). Connect to the internet and press PLAY again.",
          "failed: Minecraft 1.20.1 is not installed and must be downloaded first, but {host} "
          "could not be reached (*). Connect to the internet and press PLAY again.",
          "progress: 0"}},
        {"the release cannot be installed, no window callbacks",
         "1.99.9",
         false,
         false,
         {"status: Verifying Vanilla 1.99.9...", "idle", "status: Error occurred during launch",
          "log: LAUNCH ERROR: *", "failed: *", "progress: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Services services({});
        if (c.offline) {
            services.mirror.server().set_reach(test::Reach::refusing);
            services.modrinth.server().set_reach(test::Reach::refusing);
        }
        Strings steps = c.steps;
        for (std::string& step : steps) {
            if (auto at = step.find("{host}"); at != std::string::npos)
                step.replace(at, 6, "127.0.0.1:" + std::to_string(services.mirror.server().port()));
        }
        TempFolder game;
        fs::path folder = game.path() / "a" / "b";
        Recorder recorder;
        ::testing::internal::CaptureStdout();  // "Error fetching Fabric loader version: ..."
        install_and_launch(c.version, path_utf8(folder), player(), recorder.callbacks(c.window),
                           recorder.services(services.endpoints));
        expect_steps(sequence_of(recorder.finished()).steps, steps);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

// PLAY on an installed Fabric release once online, then with every service refusing its
// connections, then with every service a black hole. Offline the game starts with the same
// arguments from what is installed (the newest installed loader, the installed Java runtime,
// the skin mod kept); in the black hole only the first lookup waits for its time-out, and the
// launch's other lookups are skipped. A launch whose session renewal timed out before it began
// asks no service at all.
TEST(LaunchPipeline, InstalledFabricPlaysWithoutANetwork) {
    Services services({"1.20.1"});
    TempFolder game;
    std::string dir = path_utf8(game.path());
    install_fabric("1.20.1", game.path(), "0.14.21", {}, services.endpoints);
    install_fabric("1.20.1", game.path(), "0.19.3", {}, services.endpoints);
    std::string java = get_automated_java_runtime("1.20.1", game.path(), {}, services.endpoints);
    const std::string launch_id = "fabric-loader-0.19.3-1.20.1";
    auto play = [&](Recorder& recorder, const Reachability& network = {}) {
        LaunchServices launch = recorder.services(services.endpoints);
        launch.network = network;
        install_and_launch("1.20.1", dir, player(), recorder.callbacks(), std::move(launch));
        return sequence_of(recorder.finished());
    };
    Recorder online;
    test::GameReport played = test::parse_game_report(joined(play(online).game_output));
    ASSERT_TRUE(played.complete);
    ASSERT_TRUE(fs::exists(game.path() / "mods" / kSkinLoaderJar));

    const Strings launch_steps = followed_by(
        {
            "status: Version already installed. Checking files...",
            "log: [System] Fast Launch: version '" + launch_id + "' is already installed.",
        },
        resolved_fabric_launch(java, launch_id,
                               get_minecraft_command(launch_id, game.path(), player(java))));
    const std::string using_installed =
        "). Using the installed Fabric loader 0.19.3 for Minecraft 1.20.1.";
    const std::string kept =
        "log: [System] Keeping the installed CustomSkinLoader mod: " + kSkinLoaderJar;
    const std::string mirror_host = "127.0.0.1:" + std::to_string(services.mirror.server().port());
    // The launcher's session renewal timed out before the launch began.
    const std::string sign_in_host = "login.live.test:8443";
    Reachability renewal_timed_out;
    renewal_timed_out.note(
        net::TransportError("Operation timed out", net::TransportFailure::timed_out, sign_in_host));
    struct Case {
        const char* label;
        test::Reach reach;
        Strings steps;  // before launch_steps
        std::size_t mirror_requests;
        Reachability network;  // when the launch began
    };
    const std::vector<Case> cases = {
        {"refused",
         test::Reach::refusing,
         {"log: [System] Fabric's game versions are unavailable (Fetching the Fabric game versions "
          "failed: *" +
              using_installed,
          "status: Checking skin loader...",
          "log: [System] Checking Modrinth for CustomSkinLoader compatibility with 1.20.1...",
          "log: [System Warning] CustomSkinLoader auto-download failed: *", kept},
         0},
        {"black hole",
         test::Reach::silent,
         {"log: [System] Fabric's game versions are unavailable (" + mirror_host +
              " did not answer earlier in this launch" + using_installed,
          "status: Checking skin loader...",
          "log: [System] Skipped checking Modrinth for CustomSkinLoader: " + mirror_host +
              " did not answer earlier in this launch.",
          kept},
         1},  // the loader list, which waited out its time-out
        {"sign-in timed out before the launch",
         test::Reach::serving,
         {"log: [System] Fabric's game versions are unavailable (" + sign_in_host +
              " did not answer earlier in this launch" + using_installed,
          "status: Checking skin loader...",
          "log: [System] Skipped checking Modrinth for CustomSkinLoader: " + sign_in_host +
              " did not answer earlier in this launch.",
          kept},
         0,
         renewal_timed_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        services.mirror.server().set_reach(c.reach);
        services.modrinth.server().set_reach(c.reach);
        std::size_t mirror_before = services.mirror.server().request_count();
        std::size_t modrinth_before = services.modrinth.server().request_count();

        Recorder offline;
        ::testing::internal::CaptureStdout();  // "Error fetching Fabric loader version: ..."
        Sequence run = play(offline, c.network);
        ::testing::internal::GetCapturedStdout();
        expect_steps(run.steps, followed_by(c.steps, launch_steps));
        test::GameReport report = test::parse_game_report(joined(run.game_output));
        ASSERT_TRUE(report.complete);
        EXPECT_EQ(report.main_class, played.main_class);
        EXPECT_EQ(report.args, played.args);
        EXPECT_EQ(read_file(game.path() / "mods" / kSkinLoaderJar), kSkinLoaderBytes);
        EXPECT_EQ(services.mirror.server().request_count(), mirror_before + c.mirror_requests);
        EXPECT_EQ(services.modrinth.server().request_count(), modrinth_before);
    }
}

TEST(LaunchPipeline, TokenMask) {
    EXPECT_EQ(mask_token("a tok b tok", "tok"),
              std::string("a ") + kTokenMask + " b " + kTokenMask);
    EXPECT_EQ(mask_token("tok", ""), "tok");
    // A mask that holds the token's text does not loop.
    EXPECT_EQ(mask_token("**", "*"), std::string(kTokenMask) + kTokenMask);
}

}  // namespace
}  // namespace norvane::engine
