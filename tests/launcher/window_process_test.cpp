// The real program under a private Xvfb.
// One launcher at a time: a second start brings the running window forward (shown again
// after a minimise, raised over what covers it) and ends with status 0 without a window of
// its own; a start after a launcher was killed takes the left-over socket over and opens its
// window.
// A stored game folder that cannot be made does not keep the window from opening.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config_store.h"
#include "platform/credential_store.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using norvane::platform::Process;
using norvane::test::XWindowWatch;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "NorvaneClient Launcher 1.0.1v";
constexpr auto kStart = std::chrono::seconds(120);  // a busy machine starts Qt slowly
constexpr auto kStep = std::chrono::seconds(60);

// A started launcher, ended when the test is over whatever happened on the way.
struct Launcher {
    Process process;
    ~Launcher() {
        process.kill();
        process.wait();
    }
};

class LauncherWindowProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // A data folder, home and runtime folder of its own; no session bus and no network.
        const fs::path root = scratch.path();
        for (const char* sub : {"appdata", "home", "run"})
            fs::create_directories(root / sub);
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
        setenv("NORVANE_ENDPOINTS", R"({"mojang_meta": "http://127.0.0.1:1"})", 1);
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
    }

    // With `output`: standard output and standard error together in a pipe.
    static Launcher start(bool output = false) {
        norvane::platform::ProcessOptions options;
        options.std_out =
            output ? norvane::platform::Output::pipe : norvane::platform::Output::null;
        options.std_err = output ? norvane::platform::ErrorOutput::to_output
                                 : norvane::platform::ErrorOutput::null;
        options.std_in = norvane::platform::Input::null;
        return Launcher{Process::start(NORVANE_CLIENT_PATH, {}, options)};
    }

    norvane::test::TempDir scratch;
    norvane::test::Xvfb xvfb;
    XWindowWatch watch{xvfb.display()};
};

TEST_F(LauncherWindowProcess, SecondStartBringsTheRunningWindowForwardAndEnds) {
    Launcher first = start();
    const auto shown = watch.wait_for_shown(kTitle, Clock::now() + kStart);
    ASSERT_TRUE(shown) << "the first launcher showed no window";
    const XWindowWatch::Window window = *shown;

    // Another window over it, then minimised; the ping's answer shows the launcher has seen
    // both before the second start asks.
    const XWindowWatch::Window cover = watch.cover_screen();
    watch.iconify(window);
    ASSERT_TRUE(watch.ping(window, Clock::now() + kStep));

    Launcher second = start();
    const std::optional<int> status = second.process.wait_for(kStep);
    ASSERT_TRUE(status) << "the second start did not end";
    EXPECT_EQ(*status, 0);

    EXPECT_EQ(watch.wait_for_shown(kTitle, Clock::now() + kStep), window)
        << "the running window was not shown again";
    EXPECT_TRUE(watch.wait_for_above(window, cover, Clock::now() + kStep))
        << "the running window was not raised";
    EXPECT_FALSE(first.process.wait_for(std::chrono::seconds(0))) << "the first launcher ended";

    // Closed by the user, the first launcher ends as always.
    watch.request_close(window);
    const std::optional<int> first_status = first.process.wait_for(kStep);
    ASSERT_TRUE(first_status);
    EXPECT_EQ(*first_status, 0);
}

TEST_F(LauncherWindowProcess, StartAfterAKilledLauncherOpensItsWindow) {
    {
        Launcher killed = start();
        ASSERT_TRUE(watch.wait_for_shown(kTitle, Clock::now() + kStart));
    }  // killed here, its socket left behind

    Launcher next = start();
    const auto shown = watch.wait_for_shown(kTitle, Clock::now() + kStart);
    ASSERT_TRUE(shown) << "the start after the killed launcher showed no window";
    watch.request_close(*shown);
    const std::optional<int> status = next.process.wait_for(kStep);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// The game folder's parent is a file: no user, root included, can make that folder.
TEST_F(LauncherWindowProcess, StoredGameFolderThatCannotBeMadeStillOpensTheWindow) {
    const fs::path blocked = scratch.path() / "a-file";
    std::ofstream(blocked) << "in the way";
    {
        norvane::platform::MemoryCredentialStore secrets;
        std::ostringstream messages;
        norvane::config::ConfigStore store(scratch.path() / "appdata" / "NorvaneLauncher", secrets,
                                           messages);
        norvane::config::Record record = store.default_config();
        record["minecraft_dir"] = norvane::platform::path_to_utf8(blocked / "game");
        store.save(record);
        ASSERT_EQ(messages.str(), "");
    }

    Launcher launcher = start(true);
    const auto shown = watch.wait_for_shown(kTitle, Clock::now() + kStart);
    ASSERT_TRUE(shown) << "no window";
    watch.request_close(*shown);
    const norvane::platform::Captured ended = launcher.process.communicate(kStep);
    EXPECT_EQ(ended.exit_code, 0);
    EXPECT_EQ(ended.out.find("Error starting launcher"), std::string::npos) << ended.out;
    EXPECT_FALSE(fs::exists(blocked / "game"));
}

}  // namespace
