// The play tab and the launch controller on the offscreen platform, with a scripted engine:
// the version box, the launch state machine, the options record, the session renewal before
// a launch, and the engine's callbacks.
#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "pixels.h"
#include "screens_window.h"

namespace norvane::ui::testing {
namespace {

const config::Record kOfflineSession{
    {"username", "Alex"}, {"uuid", "0123456789abcdef0123456789abcdef"}, {"token", ""}};

QStringList box_items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

double bar_fraction(const QProgressBar* bar) {
    return static_cast<double>(bar->value()) / bar->maximum();
}

class PlayTabTest : public ScreensTest {
  protected:
    PlayTabTest() { fake.config["session_data"] = kOfflineSession; }

    // A window on the dashboard whose release list has arrived.
    TestWindow& open_dashboard(int releases = 3) {
        TestWindow& w = open_window();
        EXPECT_TRUE(wait_for_line("[System] Loaded " + std::to_string(releases) +
                                  " release versions successfully."));
        settle();
        return w;
    }
    // Presses PLAY and waits for the engine to be called.
    EngineCall launch() {
        QTest::mouseClick(window->btn_play, Qt::LeftButton);
        EXPECT_TRUE(wait_for([&] { return engine_call_count() > 0; }));
        return engine_call_count() > 0 ? engine_call() : EngineCall{};
    }
    bool is_idle() const {
        return !window->is_launching && window->btn_play->isEnabled() &&
               window->btn_play->text() == "PLAY" && window->btn_play->fill() == "#ff4500" &&
               window->dd_versions->isEnabled();
    }
};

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
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>();
        if (c.fails) {
            script->releases = []() -> std::vector<std::string> {
                throw std::runtime_error("version list unreachable");
            };
        }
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
        EXPECT_EQ(save_count(), 0u);  // setting the box is no selection
        TearDown();
    }
}

TEST_F(PlayTabTest, PickingFromTheListSavesTypingDoesNot) {
    TestWindow& w = open_dashboard();
    // Picked from the drop-down list.
    w.dd_versions->showPopup();
    QAbstractItemView* view = w.dd_versions->view();
    ASSERT_TRUE(wait_for([&] { return view->isVisible(); }));
    const QRect item = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(wait_for_line("[System] Selected version: 1.16.5"));
    ASSERT_EQ(save_count(), 1u);
    EXPECT_EQ(last_save()["selected_version"], "1.16.5");

    // Typed and confirmed: launched as typed, never stored or listed.
    w.dd_versions->lineEdit()->selectAll();
    QTest::keyClicks(w.dd_versions->lineEdit(), "1.7.10");
    QTest::keyClick(w.dd_versions->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(w.dd_versions->currentText(), "1.7.10");
    EXPECT_EQ(box_items(w.dd_versions), (QStringList{"1.21", "1.20.1", "1.16.5"}));
    EXPECT_EQ(launch().version, "1.7.10");
    EXPECT_EQ(save_count(), 1u);
    EXPECT_EQ(w.config_data["selected_version"], "1.16.5");
}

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
            w.set_max(c.max);
            w.set_progress(c.current);
        });
        engine.join();
        ASSERT_TRUE(wait_for([&] { return w.progress_label->text() == c.label; }));
        EXPECT_NEAR(bar_fraction(w.progress_bar), c.fraction, 0.001);
    }
}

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

    std::thread([&] {
        call.status("Launching Minecraft (Fabric)...");
        call.max(1000);
        call.progress(370);
        call.hide();
        call.log("[Render thread/INFO]: Setting user: Alex");
    }).join();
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
    ASSERT_TRUE(wait_for([&] { return w.progress_label->text() == "0% (0/1000)"; }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(is_idle());
    EXPECT_EQ(w.progress_bar->value(), 0);
    EXPECT_EQ(w.lbl_status->text(), "Ready to Play");
    EXPECT_TRUE(console_has("[Launch Status] Ready to Play"));
    EXPECT_EQ(open_dialogs(), 0);
}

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
        w.set_launch_state(true);
        w.set_status(text);
        settle();
        EXPECT_EQ(w.lbl_status->text().toStdString(), text);
        EXPECT_EQ(w.is_launching, !ends);
        EXPECT_EQ(w.btn_play->text(), ends ? "PLAY" : "RUNNING...");
    }
}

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
        for (const auto& [key, value] : {std::pair{"jvm_ram", c.ram}, {"java_path", c.java}}) {
            if (value.is_null()) {
                fake.config.erase(key);
            } else {
                fake.config[key] = value;
            }
        }
        open_dashboard();
        EXPECT_EQ(launch().options.dump(), c.expected.dump());
        TearDown();
    }
}

TEST_F(PlayTabTest, ASessionWithoutANameLaunchesAsPlayer) {
    // Reached when the record changes under a running dashboard (no name shows the card at
    // start-up).
    TestWindow& w = open_dashboard();
    w.config_data["session_data"] = config::Record::object();
    EXPECT_EQ(launch().options["username"], "Player");
}

TEST_F(PlayTabTest, MicrosoftSessionIsRenewedBeforeTheLaunch) {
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
    ASSERT_TRUE(wait_for([&] { return w.config_data["session_data"]["token"] == "mc-2"; }));
    EXPECT_EQ(last_save()["session_data"]["refresh_token"], "rt-2");
}

TEST_F(PlayTabTest, FailedRenewalEndsTheLaunchWithSessionExpired) {
    const config::Record stored{{"username", "Notch"},
                                {"uuid", "069a79f444e94726a5befca90e38aaf5"},
                                {"token", "mc-0"},
                                {"refresh_token", "rt-0"}};
    script->refresh = [](const std::string&) -> config::Record {
        throw std::runtime_error("Microsoft OAuth refresh failed: 400 - invalid_grant");
    };
    fake.config["login_mode"] = "online";
    fake.config["session_data"] = stored;
    TestWindow& w = open_dashboard();
    ASSERT_TRUE(wait_for([&] { return console().contains("Auto-refresh failed"); }));

    QTest::mouseClick(w.btn_play, Qt::LeftButton);
    ASSERT_TRUE(wait_for_line(
        "[System Error] Session refresh failed: Microsoft OAuth refresh failed: 400 - "
        "invalid_grant"));
    ASSERT_TRUE(wait_for([&] { return !w.is_launching; }));
    EXPECT_TRUE(is_idle());
    EXPECT_EQ(dialog(),
              std::make_pair(QString("Session Expired"),
                             QString("Could not refresh your premium session. Please log in "
                                     "again.")));
    EXPECT_EQ(w.lbl_status->text(), "Refreshing session...");
    EXPECT_EQ(w.config_data["session_data"], stored);
    EXPECT_EQ(save_count(), 0u);
    EXPECT_EQ(engine_call_count(), 0u);
}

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
