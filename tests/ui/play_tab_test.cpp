// The play tab and the launch controller on the offscreen platform, with a scripted engine:
// the version box, the launch state machine, the options record, the session renewal before
// a launch, and the engine's callbacks.
#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "pixels.h"
#include "screens_window.h"

namespace norvane::ui::testing {
namespace {

// An offline session with an empty token and no refresh token, so no renewal is tried before a
// launch.
const config::Record kOfflineSession{
    {"username", "Alex"}, {"uuid", "0123456789abcdef0123456789abcdef"}, {"token", ""}};

// The combo box's items in order, for comparison with the expected lists.
QStringList box_items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

// How full the progress bar is, as value over maximum; for example, 370 of 1000 gives 0.37,
// compared within 0.001.
double bar_fraction(const QProgressBar* bar) {
    return static_cast<double>(bar->value()) / bar->maximum();
}

class PlayTabTest : public ScreensTest {
  protected:
    // Every test starts signed in offline, so the window opens on the dashboard unless a test
    // replaces session_data.
    PlayTabTest() { fake.config["session_data"] = kOfflineSession; }

    // A window on the dashboard whose release list has arrived.
    TestWindow& open_dashboard(int releases = 3) {
        TestWindow& w = open_window();
        // The release-list log line marks the end of the asynchronous load; its count must match
        // the script's releases, three by default.
        EXPECT_TRUE(wait_for_line("[System] Loaded " + std::to_string(releases) +
                                  " release versions successfully."));
        settle();
        return w;
    }
    // Presses PLAY and waits for the engine to be called.
    EngineCall launch() {
        // Clicks PLAY and waits for the scripted engine call; if none comes, the failure is
        // recorded and an empty EngineCall is returned instead of reading a call that does not
        // exist.
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        EXPECT_TRUE(wait_for([&] { return engine_call_count() > 0; }));
        return engine_call_count() > 0 ? engine_call() : EngineCall{};
    }
    // The state after a launch ends: flag cleared, PLAY enabled with its label and accent fill
    // back, and the version box usable again.
    bool is_idle() const {
        return !window->is_launching && window->btn_play->isEnabled() &&
               window->btn_play->text() == "PLAY" && window->btn_play->fill() == "#ff4500" &&
               window->dd_versions->isEnabled();
    }
};

// An empty username opens the login card, so show_dashboard_screen is called to reach the play tab
// for the layout checks.
TEST_F(PlayTabTest, LayoutAndStartingTexts) {
    fake.config["session_data"] = {{"username", ""}, {"uuid", ""}, {"token", ""}};
    TestWindow& w = open_window();
    w.show_dashboard_screen();
    EXPECT_EQ(w.lbl_status->text(), "Ready to Play");
    EXPECT_EQ(w.greeting_box->height(), 65);
    EXPECT_EQ(w.findChild<Frame*>("launch_bar")->height(), 85);
    EXPECT_EQ(w.btn_play->size(), QSize(150, 50));
    EXPECT_EQ(w.btn_play->text(), "PLAY");
    EXPECT_EQ(w.progress_label->text(), "");
    EXPECT_EQ(w.progress_bar->value(), 0);
    EXPECT_EQ(w.banner_label, nullptr);  // no banner image in the fake's assets
    // A widget's top edge in play-tab coordinates, used to check that the greeting, the log
    // console and PLAY are stacked in that order.
    const auto top = [&](QWidget* widget) { return widget->mapTo(w.tab_play_frame, QPoint()).y(); };
    EXPECT_LT(top(w.greeting_box), top(w.txt_logs));
    EXPECT_LT(top(w.txt_logs), top(w.btn_play));
}

TEST_F(PlayTabTest, VersionBoxListsTheReleasesWithTheSavedVersionShown) {
    struct Case {
        const char* name;
        config::Record saved;
        bool fails;
        QStringList items;
        QString text;
        std::string log;
        // When set, the script reports that the list came from the built-in releases, giving this
        // reason.
        std::optional<std::string> builtin_because = std::nullopt;
    };
    // A saved version already in the list is selected. One not in the list is put first, so there
    // are four items and the log says 4. With nothing saved, the second release is shown. A thrown
    // fetch gives a fallback list starting at 1.20.1 and an error line. The built-in fallback
    // keeps the usual list but logs a warning instead of success.
    const std::vector<Case> cases{
        {"saved version listed",
         "1.16.5",
         false,
         {"1.21", "1.20.1", "1.16.5"},
         "1.16.5",
         "[System] Loaded 3 release versions successfully."},
        {"saved version not listed heads the list",
         "1.7.10",
         false,
         {"1.7.10", "1.21", "1.20.1", "1.16.5"},
         "1.7.10",
         "[System] Loaded 4 release versions successfully."},
        {"nothing saved",
         nullptr,
         false,
         {"1.21", "1.20.1", "1.16.5"},
         "1.20.1",
         "[System] Loaded 3 release versions successfully."},
        {"list cannot be loaded",
         "1.16.5",
         true,
         {"1.20.1", "1.16.5", "1.8.9"},
         "1.20.1",
         "[System Error] Could not load online versions: version list unreachable"},
        {"list could not be fetched: the built-in releases, said so",
         "1.16.5",
         false,
         {"1.21", "1.20.1", "1.16.5"},
         "1.16.5",
         "[System Warning] Could not fetch the release list (Fetching the version manifest "
         "failed: refused); showing the launcher's built-in releases instead.",
         "Fetching the version manifest failed: refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case, so the previous case's failure settings are dropped.
        script = std::make_shared<Script>();
        script->releases_failure = c.builtin_because;
        if (c.fails) {
            script->releases = []() -> std::vector<std::string> {
                throw std::runtime_error("version list unreachable");
            };
        }
        // null means the config has no selected_version key at all.
        if (c.saved.is_null()) {
            fake.config.erase("selected_version");
        } else {
            fake.config["selected_version"] = c.saved;
        }
        TestWindow& w = open_window();
        ASSERT_TRUE(wait_for_line(c.log));
        settle();
        EXPECT_EQ(box_items(w.dd_versions), c.items);
        EXPECT_EQ(w.dd_versions->currentText(), c.text);
        EXPECT_TRUE(console_has("[System] Loading version list from Mojang APIs..."));
        // When the built-in releases are used, no success line may appear.
        EXPECT_FALSE(c.builtin_because && console().contains("successfully"));
        // Filling the box at start-up is not a user's choice, so nothing is saved.
        EXPECT_EQ(save_count(), 0u);  // setting the box is no selection
        // Runs the fixture's TearDown between cases, since each case opens its own window; gtest
        // calls it once more when the test ends.
        TearDown();
    }
}

// Choosing from the popup saves the selection; typed text is launched as typed, but it is neither
// saved nor added to the list.
TEST_F(PlayTabTest, PickingFromTheListSavesTypingDoesNot) {
    TestWindow& w = open_dashboard();
    // Picked from the drop-down list.
    w.dd_versions->showPopup();
    QAbstractItemView* view = w.dd_versions->view();
    ASSERT_TRUE(wait_for([&] { return view->isVisible(); }));
    // Row 2 is 1.16.5 in the default three-release list.
    const QRect item = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(wait_for_line("[System] Selected version: 1.16.5"));
    ASSERT_EQ(save_count(), 1u);
    EXPECT_EQ(last_save()["selected_version"], "1.16.5");

    // Typed and confirmed: launched as typed, never stored or listed.
    w.dd_versions->lineEdit()->selectAll();
    // selectAll just before makes the typed text replace the current text instead of appending to
    // it.
    QTest::keyClicks(w.dd_versions->lineEdit(), "1.7.10");
    QTest::keyClick(w.dd_versions->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(w.dd_versions->currentText(), "1.7.10");
    // Return does not insert the typed id into the list.
    EXPECT_EQ(box_items(w.dd_versions), (QStringList{"1.21", "1.20.1", "1.16.5"}));
    EXPECT_EQ(launch().version, "1.7.10");
    EXPECT_EQ(save_count(), 1u);
    // The stored selection is still the one picked from the list.
    EXPECT_EQ(w.config_data["selected_version"], "1.16.5");

    // The start of a listed id is not completed to it: "1.20" launches 1.20.
    engine_call(0).status("Ready to Play");
    // Sending the ending status through the engine's callback returns the tab to idle, so PLAY can
    // be pressed again.
    ASSERT_TRUE(wait_for([&] { return is_idle(); }));
    w.dd_versions->lineEdit()->selectAll();
    QTest::keyClicks(w.dd_versions->lineEdit(), "1.20");
    QTest::keyClick(w.dd_versions->lineEdit(), Qt::Key_Return);
    settle();
    // The partial id stays as typed and is not completed to a listed id that starts with it.
    EXPECT_EQ(w.dd_versions->currentText(), "1.20");
    QTest::mouseClick(w.btn_play, Qt::LeftButton);
    ASSERT_TRUE(wait_for([&] { return engine_call_count() == 2; }));
    EXPECT_EQ(engine_call(1).version, "1.20");
}

// Percent is current over max, truncated and clamped to 0..100, so 999/1000 shows 99% while the
// bar reads 0.999, and 1200/1000 shows 100% next to the raw counters. A max of 0 is shown and used
// as 1, so 0 of 0 is 0% and 5 of 0 is 100%. A negative current shows 0%.
TEST_F(PlayTabTest, ProgressLabelShowsClampedPercentAndRawCounters) {
    struct Case {
        std::int64_t max, current;
        QString label;
        double fraction;
    };
    const std::vector<Case> cases{
        {1000, 370, "37% (370/1000)", 0.37},
        {1000, 290, "29% (290/1000)", 0.29},
        {1000, 999, "99% (999/1000)", 0.999},
        {1000, 1200, "100% (1200/1000)", 1.0},
        {0, 0, "0% (0/1)", 0.0},
        {0, 5, "100% (5/1)", 1.0},
        {1000, -5, "0% (-5/1000)", 0.0},
    };
    TestWindow& w = open_dashboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // The engine calls from a thread of its own.
        std::thread engine([&] {
            // Called off the UI thread, as the engine does; the label is polled afterwards because
            // it changes later.
            w.set_max(c.max);
            w.set_progress(c.current);
        });
        // Joined before waiting, so both values are set before the label is checked.
        engine.join();
        ASSERT_TRUE(wait_for([&] { return w.progress_label->text() == c.label; }));
        EXPECT_NEAR(bar_fraction(w.progress_bar), c.fraction, 0.001);
    }
}

// PLAY enters the launching state at once. The engine's callbacks from its own thread then update
// the status, the progress and whether the window is shown. unhide followed by Ready to Play
// returns the tab to idle.
TEST_F(PlayTabTest, AGameSessionFromPlayToReady) {
    TestWindow& w = open_dashboard();
    QTest::mouseClick(w.btn_play, Qt::LeftButton);
    EXPECT_TRUE(w.is_launching);
    EXPECT_FALSE(w.btn_play->isEnabled());
    EXPECT_EQ(w.btn_play->text(), "RUNNING...");
    EXPECT_EQ(w.btn_play->fill(), "#555");
    // Its text stays light on the grey fill, not the disabled grey.
    EXPECT_GE(qGray(lightest_pixel(w.btn_play).rgb()), 0xd0);
    EXPECT_FALSE(w.dd_versions->isEnabled());
    EXPECT_EQ(w.lbl_status->text(), "Preparing launch...");
    ASSERT_TRUE(wait_for([&] { return engine_call_count() == 1; }));

    // A second press while launching is ignored.
    w.handle_launch();
    settle();
    EXPECT_EQ(engine_call_count(), 1u);

    const EngineCall call = engine_call();
    EXPECT_EQ(call.version, "1.20.1");
    EXPECT_EQ(call.minecraft_dir, "/games/mc");
    // The game folder was prepared on the UI thread before the engine started.
    EXPECT_TRUE(call.prepared_before);
    EXPECT_EQ(script->prepared_dirs, std::vector<std::string>{"/games/mc"});
    EXPECT_EQ(script->prepared_on, std::this_thread::get_id());

    // hide() takes the window off screen while the game runs; the launch state stays on because no
    // ending status has been sent.
    std::thread([&] {
        call.status("Launching Minecraft (Fabric)...");
        call.max(1000);
        call.progress(370);
        call.hide();
        call.log("[Render thread/INFO]: Setting user: Alex");
    }).join();
    // The log line is the last callback sent, so once it shows, the earlier ones have been handled
    // too.
    ASSERT_TRUE(wait_for_line("[Render thread/INFO]: Setting user: Alex"));
    settle();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.is_launching);
    EXPECT_EQ(w.lbl_status->text(), "Launching Minecraft (Fabric)...");
    EXPECT_EQ(w.progress_label->text(), "37% (370/1000)");
    EXPECT_TRUE(console_has("[Launch Status] Launching Minecraft (Fabric)..."));

    std::thread([&] {
        call.unhide();
        call.status("Ready to Play");
        call.progress(0);
    }).join();
    // progress(0) keeps the earlier maximum of 1000, so the label reads 0 of 1000.
    ASSERT_TRUE(wait_for([&] { return w.progress_label->text() == "0% (0/1000)"; }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(is_idle());
    EXPECT_EQ(w.progress_bar->value(), 0);
    EXPECT_EQ(w.lbl_status->text(), "Ready to Play");
    EXPECT_TRUE(console_has("[Launch Status] Ready to Play"));
    // A normal end opens no dialog.
    EXPECT_EQ(open_dialogs(), 0);
}

// Only three status texts, matched exactly and with case, end the launching state; any other keeps
// RUNNING... on the button.
TEST_F(PlayTabTest, StatusTextsThatEndTheLaunchState) {
    TestWindow& w = open_dashboard();
    const std::vector<std::pair<std::string, bool>> cases{
        {"Ready to Play", true},
        {"Error occurred during launch", true},
        {"Game Exited unexpectedly", true},
        {"Launching Minecraft (Vanilla)...", false},
        {"Verifying Vanilla 1.20.1...", false},
        {"ready to play", false},  // the words are matched as written
    };
    for (const auto& [text, ends] : cases) {
        SCOPED_TRACE(text);
        // Each case starts from the launching state, so an ending text shows up as a change.
        w.set_launch_state(true);
        w.set_status(text);
        settle();
        EXPECT_EQ(w.lbl_status->text().toStdString(), text);
        EXPECT_EQ(w.is_launching, !ends);
        EXPECT_EQ(w.btn_play->text(), ends ? "PLAY" : "RUNNING...");
    }
}

// The engine's options come from session_data plus jvm_ram and java_path. The RAM in gigabytes
// becomes matching -Xmx and -Xms flags. A blank Java path is left out, and any other is passed
// with its spaces kept. Missing fields become empty strings and the 4 GB default.
TEST_F(PlayTabTest, OptionsRecordFromTheSessionAndSettings) {
    struct Case {
        const char* name;
        config::Record session;
        config::Record ram;
        config::Record java;
        config::Record expected;
    };
    const config::Record defaults_args = {"-Xmx4G", "-Xms4G"};
    const std::vector<Case> cases{
        {"offline session, defaults",
         kOfflineSession,
         4,
         "",
         {{"username", "Alex"},
          {"uuid", "0123456789abcdef0123456789abcdef"},
          {"token", ""},
          {"jvmArguments", defaults_args}}},
        {"six gigabytes, blank Java path",
         kOfflineSession,
         6,
         "   ",
         {{"username", "Alex"},
          {"uuid", "0123456789abcdef0123456789abcdef"},
          {"token", ""},
          {"jvmArguments", {"-Xmx6G", "-Xms6G"}}}},
        {"Java path used as stored",
         kOfflineSession,
         8,
         " /opt/jdk 17/bin/java ",
         {{"username", "Alex"},
          {"uuid", "0123456789abcdef0123456789abcdef"},
          {"token", ""},
          {"jvmArguments", {"-Xmx8G", "-Xms8G"}},
          {"executablePath", " /opt/jdk 17/bin/java "}}},
        {"fields missing",
         {{"username", "Alex"}},
         nullptr,
         nullptr,
         {{"username", "Alex"}, {"uuid", ""}, {"token", ""}, {"jvmArguments", defaults_args}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        fake.config["session_data"] = c.session;
        // A null value removes the key, so the window's default applies.
        for (const auto& [key, value] : {std::pair{"jvm_ram", c.ram}, {"java_path", c.java}}) {
            if (value.is_null()) {
                fake.config.erase(key);
            } else {
                fake.config[key] = value;
            }
        }
        open_dashboard();
        // Compared through dump(), so the whole record must match, with no extra keys.
        EXPECT_EQ(launch().options.dump(), c.expected.dump());
        TearDown();
    }
}

TEST_F(PlayTabTest, ASessionWithoutANameLaunchesAsPlayer) {
    // Reached when the record changes under a running dashboard (no name shows the card at
    // start-up).
    TestWindow& w = open_dashboard();
    // An empty session object: the launch falls back to the name Player.
    w.config_data["session_data"] = config::Record::object();
    EXPECT_EQ(launch().options["username"], "Player");
}

// In online mode with a refresh token, the session is renewed once at start-up and again before
// the launch. Each renewal increments the counter: start-up sends rt-0 and gets mc-1 and rt-1,
// then the launch sends rt-1 and gets mc-2 and rt-2, which the engine receives and the config
// saves.
TEST_F(PlayTabTest, MicrosoftSessionIsRenewedBeforeTheLaunch) {
    // Shared and atomic, so the lambda copied into the script counts calls from whichever thread
    // runs it.
    auto renewals = std::make_shared<std::atomic<int>>(0);
    script->refresh = [renewals](const std::string&) {
        const std::string n = std::to_string(++*renewals);
        return config::Record{{"username", "Notch"},
                              {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                              {"token", "mc-" + n},
                              {"refresh_token", "rt-" + n}};
    };
    fake.config["login_mode"] = "online";
    fake.config["session_data"] = {{"username", "Notch"},
                                   {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                                   {"token", "mc-0"},
                                   {"refresh_token", "rt-0"}};
    TestWindow& w = open_dashboard();
    ASSERT_TRUE(wait_for_line("[System] Premium session auto-refreshed successfully for Notch."));

    const EngineCall call = launch();
    EXPECT_EQ(call.options["token"], "mc-2");
    EXPECT_EQ(call.options["username"], "Notch");
    EXPECT_EQ(script->refreshed_with, (std::vector<std::string>{"rt-0", "rt-1"}));
    ASSERT_TRUE(wait_for_line("[System] Premium session refreshed for launch."));
    // Polled, since the renewed record may reach config_data after the engine has been called.
    ASSERT_TRUE(wait_for([&] { return w.config_data["session_data"]["token"] == "mc-2"; }));
    EXPECT_EQ(last_save()["session_data"]["refresh_token"], "rt-2");
}

// A stored online session; the failure cases check that it stays unchanged and that its tokens
// never reach the log.
const config::Record kStoredMicrosoftSession{{"username", "Notch"},
                                             {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                                             {"token", "mc-stored-token"},
                                             {"refresh_token", "rt-stored-token"}};

// A renewal the sign-in services refuse, or whose answer breaks off, ends the launch.
TEST_F(PlayTabTest, FailedRenewalEndsTheLaunchWithSessionExpired) {
    // Errors other than an unreachable host end the launch: an error line in the log, a Session
    // Expired dialog, the status left at Refreshing session..., the stored session unchanged and
    // unsaved, and no engine call.
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string message;
    };
    const std::vector<Case> cases{
        {"refused by the service",
         [] { throw std::runtime_error("Microsoft OAuth refresh failed: 400 - invalid_grant"); },
         "Microsoft OAuth refresh failed: 400 - invalid_grant"},
        {"answer broken off",
         [] {
             // A transport error of the other kind counts as a refusal, not as an unreachable
             // service.
             throw net::TransportError("SSL certificate problem: unable to get local issuer",
                                       net::TransportFailure::other, "login.live.test");
         },
         "SSL certificate problem: unable to get local issuer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        // The refresh always throws; the return only gives the lambda its type.
        script->refresh = [fail = c.fail](const std::string&) -> config::Record {
            fail();
            return {};
        };
        fake.config["login_mode"] = "online";
        fake.config["session_data"] = kStoredMicrosoftSession;
        TestWindow& w = open_dashboard();
        // The start-up renewal fails the same way first; waiting for its log line puts the window
        // in a known state before PLAY.
        ASSERT_TRUE(wait_for([&] { return console().contains("Auto-refresh failed"); }));

        QTest::mouseClick(w.btn_play, Qt::LeftButton);
        ASSERT_TRUE(wait_for_line("[System Error] Session refresh failed: " + c.message));
        ASSERT_TRUE(wait_for([&] { return !w.is_launching; }));
        EXPECT_TRUE(is_idle());
        EXPECT_EQ(dialog(),
                  std::make_pair(QString("Session Expired"),
                                 QString("Could not refresh your premium session. Please log in "
                                         "again.")));
        EXPECT_EQ(w.lbl_status->text(), "Refreshing session...");
        EXPECT_EQ(w.config_data["session_data"], kStoredMicrosoftSession);
        EXPECT_EQ(save_count(), 0u);
        EXPECT_EQ(engine_call_count(), 0u);
        TearDown();
    }
}

// Sign-in services that cannot be reached: the game starts with the stored session, and after
// a time-out the launch begins as offline, so the engine waits out no further time-outs.
TEST_F(PlayTabTest, UnreachableSignInServicesLaunchWithTheStoredSession) {
    // An unreachable or timed-out sign-in host does not stop the launch: the stored session is
    // used and a warning names the host. Only a time-out passes that host to the engine as
    // silent_host; an unreachable host passes none.
    struct Case {
        const char* name;
        net::TransportFailure failure;
        std::optional<std::string> silent_host;
    };
    const std::vector<Case> cases{
        {"refused or unresolved", net::TransportFailure::unreachable, std::nullopt},
        {"black hole", net::TransportFailure::timed_out, "login.live.test:8443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        // Thrown with the failure kind under test and the host that the warning must name.
        script->refresh = [failure = c.failure](const std::string&) -> config::Record {
            throw net::TransportError("Failed to reach login.live.test", failure,
                                      "login.live.test:8443");
        };
        fake.config["login_mode"] = "online";
        fake.config["session_data"] = kStoredMicrosoftSession;
        TestWindow& w = open_dashboard();
        ASSERT_TRUE(wait_for([&] { return console().contains("Auto-refresh failed"); }));

        const EngineCall call = launch();
        EXPECT_EQ(call.options["username"], "Notch");
        EXPECT_EQ(call.options["uuid"], "069a79f444e94726a5befca90e38aaf5");
        EXPECT_EQ(call.options["token"], "mc-stored-token");
        EXPECT_EQ(call.silent_host, c.silent_host);
        EXPECT_TRUE(call.prepared_before);
        EXPECT_TRUE(console_has(
            "[System Warning] The premium session could not be renewed because "
            "login.live.test:8443 could not be reached; the game starts with the stored session "
            "(single-player works, online servers may refuse it)."))
            << console().toStdString();
        EXPECT_FALSE(console().contains("Session refresh failed"));
        // The stored token must never be written to the console.
        EXPECT_FALSE(console().contains("stored-token"));
        settle();
        EXPECT_EQ(open_dialogs(), 0);
        EXPECT_TRUE(w.is_launching);
        EXPECT_EQ(w.config_data["session_data"], kStoredMicrosoftSession);
        EXPECT_EQ(save_count(), 0u);
        // Ends the running launch and waits for idle before the next case.
        call.status("Ready to Play");
        ASSERT_TRUE(wait_for([&] { return is_idle(); }));
        TearDown();
    }
}

// A null refresh token means no renewal is tried, and the stored token is passed to the engine.
TEST_F(PlayTabTest, MicrosoftSessionWithoutRefreshTokenLaunchesAsStored) {
    fake.config["login_mode"] = "online";
    fake.config["session_data"] = {{"username", "Notch"},
                                   {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                                   {"token", "mc-0"},
                                   {"refresh_token", nullptr}};
    open_dashboard();
    EXPECT_EQ(launch().options["token"], "mc-0");
    EXPECT_TRUE(script->refreshed_with.empty());
}

// Failures before the engine call show a Launch Error dialog and return the tab to idle. The cases
// are an empty version text and an engine that cannot start; the second also logs the reason.
TEST_F(PlayTabTest, FailuresBeforeTheEngineStartsEndInIdle) {
    struct Case {
        const char* name;
        QString version;
        std::string engine_failure;
        std::pair<QString, QString> dialog;
        std::string log;
    };
    const std::vector<Case> cases{
        {"empty version", "", "", {"Launch Error", "Please select a version first!"}, ""},
        {"engine cannot start",
         "1.20.1",
         "No space left on device",
         {"Launch Error", "Failed to prepare launch:\nNo space left on device"},
         "[Launch Error] Failed to prepare: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        script->engine_failure = c.engine_failure;
        TestWindow& w = open_dashboard();
        // Puts the text straight into the box; an empty string stands for no version chosen.
        w.dd_versions->setEditText(c.version);
        QTest::mouseClick(w.btn_play, Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return open_dialogs() == 1; }));
        EXPECT_EQ(dialog(), c.dialog);
        ASSERT_TRUE(wait_for([&] { return is_idle(); }));
        if (!c.log.empty()) {
            EXPECT_TRUE(wait_for_line(c.log));
        }
        EXPECT_EQ(engine_call_count(), 0u);
        TearDown();
    }
}

// The status label's text colour, read from its palette.
QColor status_color(const TestWindow& w) {
    return w.lbl_status->palette().color(QPalette::WindowText);
}

// An engine failure after unhide opens Launch Failed with the failure's message and turns the
// status red; the next launch restores the usual colour.
TEST_F(PlayTabTest, LaunchErrorShowsLaunchFailedAndTheStatusInRed) {
    TestWindow& w = open_dashboard();
    EXPECT_EQ(status_color(w), QColor("#88aa88"));
    const EngineCall call = launch();
    std::thread([&] {
        call.status("Generating launch command...");
        call.unhide();
        call.status("Error occurred during launch");
        call.log("LAUNCH ERROR: Java runtime not found at: '/no/java'");
        call.failed("Java runtime not found at: '/no/java'");
        call.progress(0);
    }).join();
    ASSERT_TRUE(wait_for([&] { return open_dialogs() == 1; }));
    EXPECT_EQ(dialog(), std::make_pair(QString("Launch Failed"),
                                       QString("Java runtime not found at: '/no/java'")));
    EXPECT_EQ(w.lbl_status->text(), "Error occurred during launch");
    EXPECT_EQ(status_color(w), QColor("#d63031"));
    EXPECT_TRUE(is_idle());

    // The next launch's status is in the usual colour again.
    TearDown();
    // A fresh dashboard after TearDown; handle_launch sets the preparing status at once, so it is
    // read without waiting.
    open_dashboard();
    window->handle_launch();
    EXPECT_EQ(window->lbl_status->text(), "Preparing launch...");
    EXPECT_EQ(status_color(*window), QColor("#88aa88"));
}

// A game exit reported through crashed opens Game Crashed. The message gives the exit code and
// either the crash report path relative to the game folder /games/mc or a note that none was
// written. A read-only box lists the last output lines, and with a report its full path is also
// logged.
TEST_F(PlayTabTest, GameExitingWithAnErrorCodeShowsGameCrashed) {
    struct Case {
        const char* name;
        engine::GameExit exit;
        QString message;
        QString lines;
        std::string log;
    };
    const std::vector<Case> cases{
        {"with a crash report",
         {255,
          "/games/mc/crash-reports/crash-2024-05-01_10.00.00-client.txt",
          {"[Render thread/ERROR]: Reported exception", "java.lang.IllegalStateException: boom"}},
         "Minecraft exited with code 255.\nCrash report: "
         "crash-reports/crash-2024-05-01_10.00.00-client.txt\nIts last output lines:",
         "[Render thread/ERROR]: Reported exception\njava.lang.IllegalStateException: boom",
         "[System Error] Crash report of the game: "
         "/games/mc/crash-reports/crash-2024-05-01_10.00.00-client.txt"},
        {"without one",
         {1, std::nullopt, {"Error: Could not create the Java Virtual Machine."}},
         "Minecraft exited with code 1.\nThe game wrote no crash report.\nIts last output lines:",
         "Error: Could not create the Java Virtual Machine.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        TestWindow& w = open_dashboard();
        const EngineCall call = launch();
        std::thread([&] {
            call.unhide();
            call.log("------ MINECRAFT EXITED WITH CODE " + std::to_string(c.exit.exit_code) +
                     " ------");
            call.status("Ready to Play");
            call.crashed(c.exit);
            call.progress(0);
        }).join();
        ASSERT_TRUE(wait_for([&] { return open_dialogs() == 1; }));
        EXPECT_EQ(dialog(), std::make_pair(QString("Game Crashed"), c.message));
        // The details box is found by object name inside the active modal dialog.
        auto* lines = QApplication::activeModalWidget()->findChild<QPlainTextEdit*>("txt_details");
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->toPlainText(), c.lines);
        EXPECT_TRUE(lines->isReadOnly());
        EXPECT_EQ(w.lbl_status->text(), "Ready to Play");
        EXPECT_TRUE(is_idle());
        if (!c.log.empty()) {
            EXPECT_TRUE(wait_for_line(c.log));
        }
        TearDown();
    }
}

// A stored game folder that cannot be made: the window still opens and says so, PLAY is
// refused with the reason until another folder is saved in the settings.
TEST_F(PlayTabTest, StartWithAGameFolderThatCannotBeMade) {
    // Folder setup throws only for the stored folder, so saving a different folder lets a launch
    // go through.
    script->initialize_folders_hook = [](const std::string& dir) {
        if (dir == "/games/mc") {
            throw std::runtime_error("Cannot create the folder /games: Permission denied");
        }
    };
    TestWindow& w = open_dashboard();
    EXPECT_TRUE(
        wait_for_line("[System Error] Cannot create the folder /games: Permission "
                      "denied. Choose another game folder in the Settings tab."));
    // PLAY is refused with the folder error, and the engine is never called.
    QTest::mouseClick(w.btn_play, Qt::LeftButton);
    EXPECT_EQ(dialog(),
              std::make_pair(QString("Launch Error"),
                             QString("The game folder cannot be used.\nCannot create the folder "
                                     "/games: Permission denied\nChoose another folder in the "
                                     "Settings tab.")));
    EXPECT_TRUE(is_idle());
    settle();
    EXPECT_EQ(engine_call_count(), 0u);

    // Closes the error dialog so the settings save can open its own.
    QApplication::activeModalWidget()->close();

    w.switch_tab("settings");
    w.ent_mc_dir->setText("/srv/games");
    // Saving a working folder lifts the refusal, and the next launch uses that folder.
    w.save_settings();
    EXPECT_EQ(dialog().first, "Settings Saved");
    QApplication::activeModalWidget()->close();
    EXPECT_EQ(launch().minecraft_dir, "/srv/games");
    EXPECT_TRUE(w.is_launching);
}

// unhide alone ends the launch, with no status text, and restores a minimised window.
TEST_F(PlayTabTest, UnhideBringsBackAMinimisedWindowAndEndsTheLaunch) {
    TestWindow& w = open_dashboard();
    const EngineCall call = launch();
    w.showMinimized();
    call.unhide();
    ASSERT_TRUE(wait_for([&] { return !w.is_launching; }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(is_idle());
}

}  // namespace
}  // namespace norvane::ui::testing
