// The whole launcher window under a private Xvfb, with the program's own services: the
// configuration store in a throw-away data folder, the engine against the loopback game,
// Fabric and Modrinth mirrors with the test game as the release, and the sign-in chain
// against the loopback sign-in services with the real sign-in window program
// (`norvaneclient --auth-window`, Qt WebEngine). A test drives the window as a user does: it
// types, clicks and waits for what the window shows, each wait with a generous deadline.
//
// The window runs in this process, so the test can read its widgets. The only thing added to
// the real services is a pass-through record of the engine's callbacks (hide, show again and
// the log lines, in the order the engine's thread made them), which shows that the window was
// hidden while the game ran.
//
// "The next start" is a second window built in the same process over the same data folder:
// starting the program builds one window, whose construction loads the configuration from
// the file on disk; nothing else carries over from the first window. There is no session bus,
// so no keyring is touched: the configuration store reports that it cannot keep the tokens,
// and a Microsoft session lives for one run (an offline session has no tokens to keep).
//
// The endpoints table and the data folder are fixed once a process, so each test needs a
// process of its own (as CTest runs them).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/launch_pipeline.h"
#include "support/eventually.h"
#include "support/fabric_mirror.h"
#include "support/game_mirror.h"
#include "support/modrinth_fake.h"
#include "support/runtime_mirror.h"
#include "support/sign_in_services.h"
#include "support/test_game.h"
#include "support/xvfb.h"
#include "ui/content_widgets.h"
#include "ui/log_view.h"
#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeSignInServices;

constexpr int kLaunchMs = 240000;  // installing the release from the mirror included
constexpr int kStepMs = 60000;
constexpr const char* kVersionsLoaded = "release versions successfully.";
constexpr const char* kSkinLoaderJar = "CustomSkinLoader_Fabric-14.22.jar";
constexpr const char* kSkinLoaderBytes = "PK\x03\x04 CustomSkinLoader for Fabric";

// One of the window's children by name; a missing one ends the test.
template <typename Widget>
Widget* child(QObject& parent, const char* name) {
    auto* widget = parent.findChild<Widget*>(name);
    if (widget == nullptr) {
        throw std::runtime_error(std::string("no widget named ") + name);
    }
    return widget;
}

// Counts the window's hide events and the show events that follow one.
class VisibilityLog : public QObject {
  public:
    int hides = 0;
    int shows_after_hide = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            ++hides;
        } else if (event->type() == QEvent::Show && hides > 0) {
            ++shows_after_hide;
        }
        return QObject::eventFilter(watched, event);
    }
};

// What the engine reported from its thread, in order: "<hide>", "<unhide>" and log lines.
class EngineTrace {
  public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Forgets what was recorded: the next launch is traced from its start.
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // Where `event` first occurs; -1 when it never did.
    long position(const std::string& event) const {
        std::lock_guard lock(mutex_);
        auto at = std::find(events_.begin(), events_.end(), event);
        return at == events_.end() ? -1 : static_cast<long>(at - events_.begin());
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// The real launch pipeline, its hide, show and log callbacks recorded on the way through.
void trace_engine(LaunchServices& launch, const std::shared_ptr<EngineTrace>& trace) {
    launch.install_and_launch = [real = launch.install_and_launch, trace](
                                    const std::string& version, const std::string& dir,
                                    config::Record options, engine::LaunchCallbacks callbacks,
                                    engine::Reachability network) {
        callbacks.log_callback = [trace, log = callbacks.log_callback](const std::string& line) {
            trace->add(line);
            log(line);
        };
        callbacks.hide_callback = [trace, hide = callbacks.hide_callback] {
            trace->add("<hide>");
            hide();
        };
        callbacks.unhide_callback = [trace, unhide = callbacks.unhide_callback] {
            trace->add("<unhide>");
            unhide();
        };
        real(version, dir, std::move(options), std::move(callbacks), std::move(network));
    };
}

class LauncherEndToEnd : public ::testing::Test {
  protected:
    LauncherEndToEnd() : mirror(test::test_game_mirror_options({"1.20.1"})) {
        test::serve_fabric(mirror);
        test::serve_java_runtime(mirror);
        modrinth.serve_project_file("customskinloader", "1.20.1", kSkinLoaderJar, kSkinLoaderBytes);
        Json table = Json::parse(mirror.endpoints_json());
        table.update(Json::parse(modrinth.endpoints_json()));
        table.update(Json::parse(sign_in.endpoints_json()));

        // Everything the program reads from its environment points into this test (the
        // sign-in window program inherits it).
        const std::string home = data.path().toStdString();
        setenv("NORVANE_ENDPOINTS", table.dump().c_str(), 1);
        setenv("APPDATA", (home + "/appdata").c_str(), 1);
        setenv("HOME", (home + "/home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        app = std::make_unique<QApplication>(argc, argv);
    }
    ~LauncherEndToEnd() override {
        window.reset();
        app.reset();
    }

    // A start of the program: the window with the program's own services. The sign-in
    // window program is the built launcher (this test's executable is not it).
    NorvaneClientUI& start() {
        WindowServices services = default_window_services();
        services.sign_in.run_auth_window = [] {
            return auth::request_authorization_code({.program = NORVANE_CLIENT_PATH});
        };
        services.start_rpc = [] {};  // no Discord here; the presence loop stays off
        services.stop_rpc = [] {};
        trace_engine(services.launch, trace);
        window = std::make_unique<NorvaneClientUI>(std::move(services));
        window->installEventFilter(&visibility);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    void stop() {
        window->removeEventFilter(&visibility);
        window.reset();
        visibility.hides = visibility.shows_after_hide = 0;
    }

    QString console() const { return window->txt_logs->toPlainText(); }
    bool wait_for_console(const QString& text, int ms = kStepMs) {
        return QTest::qWaitFor([&] { return console().contains(text); }, ms);
    }

    // The game-related settings a player sets once: the machine's Java and 1 GB.
    void save_launch_settings(NorvaneClientUI& w) {
        w.switch_tab("settings");
        w.ent_java_path->setText(QString::fromStdString(test::machine_java().string()));
        w.slider_ram->setValue(1);
        QTest::mouseClick(child<Button>(w, "btn_save_settings"), Qt::LeftButton);
        QPointer<QDialog> saved = child<QDialog>(w, "info_dialog");
        EXPECT_EQ(saved->windowTitle(), "Settings Saved");
        QTest::mouseClick(child<Button>(*saved, "btn_dismiss"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved.isNull(); }, kStepMs));
        EXPECT_TRUE(wait_for_console("[System] Settings saved successfully."));
        w.switch_tab("play");
    }

    // PLAY until the game has run and the window is back; the game's report as logged. The
    // console, the engine's trace and the hide and show counts start afresh with each PLAY.
    test::GameReport play(NorvaneClientUI& w) {
        w.txt_logs->clear();
        trace->clear();
        visibility.hides = visibility.shows_after_hide = 0;
        EXPECT_TRUE(w.btn_play->isEnabled());
        QTest::mouseClick(w.btn_play, Qt::LeftButton);
        EXPECT_EQ(w.btn_play->text(), "RUNNING...");
        EXPECT_FALSE(w.btn_play->isEnabled());
        // The launch ends with the engine's final status; the window's show comes before it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QString status = w.lbl_status->text();
                return status == "Ready to Play" || status == "Error occurred during launch";
            },
            kLaunchMs));
        EXPECT_EQ(w.lbl_status->text(), "Ready to Play") << console().toStdString();
        // The engine's last report, a progress of 0 after the launch state has ended.
        const QRegularExpression zero(R"(^0% \(0/[1-9][0-9]*\)$)");
        EXPECT_TRUE(QTest::qWaitFor([&] { return zero.match(w.progress_label->text()).hasMatch(); },
                                    kStepMs))
            << w.progress_label->text().toStdString();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(visibility.hides, 1);
        EXPECT_EQ(visibility.shows_after_hide, 1);
        EXPECT_EQ(w.btn_play->text(), "PLAY");
        EXPECT_TRUE(w.btn_play->isEnabled());
        EXPECT_EQ(w.progress_bar->value(), 0);
        // The console takes its lines in order, at turns of its own: once the engine's line
        // after the game has arrived, the game's lines are there.
        EXPECT_TRUE(wait_for_console("------ MINECRAFT EXITED WITH CODE 0 ------"))
            << console().toStdString();
        return test::parse_game_report(console().toStdString());
    }

    // The engine hid the window before the game's first line and showed it again after the
    // game's last one.
    void expect_hidden_while_the_game_ran(const test::GameReport& report) {
        const long hide = trace->position("<hide>");
        const long first = trace->position("main=" + report.main_class);
        const long last = trace->position("end");
        const long unhide = trace->position("<unhide>");
        EXPECT_GE(hide, 0);
        EXPECT_LT(hide, first);
        EXPECT_LT(first, last);
        EXPECT_LT(last, unhide);
    }

    static std::string argument_after(const test::GameReport& report, const std::string& name) {
        for (std::size_t i = 0; i + 1 < report.args.size(); ++i) {
            if (report.args[i] == name) {
                return report.args[i + 1];
            }
        }
        return "<missing " + name + ">";
    }

    test::Xvfb xvfb;
    QTemporaryDir data;
    test::GameMirror mirror;
    test::FakeModrinth modrinth;
    FakeSignInServices sign_in;
    int argc = 1;
    char arg0[16] = "test_ui_xvfb";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
    VisibilityLog visibility;
    std::shared_ptr<EngineTrace> trace = std::make_shared<EngineTrace>();
    std::unique_ptr<NorvaneClientUI> window;
};

TEST_F(LauncherEndToEnd, OfflineSignInPlayAndAutomaticSignInAtTheNextStart) {
    NorvaneClientUI& w = start();
    ASSERT_TRUE(w.login_container->isVisible());
    QTest::keyClicks(w.ent_offline_user, "  Alex ");
    QTest::mouseClick(child<Button>(w, "btn_offline_login"), Qt::LeftButton);
    ASSERT_TRUE(w.main_container->isVisible());
    EXPECT_FALSE(w.login_container->isVisible());
    EXPECT_EQ(w.lbl_welcome->text(), "Welcome back, Alex!");
    ASSERT_TRUE(wait_for_console(kVersionsLoaded)) << console().toStdString();
    EXPECT_EQ(w.dd_versions->currentText(), "1.20.1");
    save_launch_settings(w);

    const test::GameReport report = play(w);
    ASSERT_TRUE(report.complete) << console().toStdString();
    EXPECT_EQ(report.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_TRUE(report.client_present);
    EXPECT_EQ(argument_after(report, "--username"), "Alex");
    const std::string uuid = w.config_data["session_data"]["uuid"];
    EXPECT_EQ(argument_after(report, "--uuid"), uuid);
    EXPECT_TRUE(console().contains("[Launch Status] Launching Minecraft (Fabric)..."));
    expect_hidden_while_the_game_ran(report);

    // The next start finds the stored session and goes straight to the dashboard.
    stop();
    NorvaneClientUI& again = start();
    EXPECT_TRUE(again.main_container->isVisible());
    // The login card is built after the first frame, and stays hidden.
    ASSERT_EVENTUALLY(again.login_container != nullptr);
    EXPECT_FALSE(again.login_container->isVisible());
    EXPECT_EQ(again.current_user, "Alex");
    EXPECT_EQ(again.lbl_username->text(), "Alex");
    EXPECT_EQ(again.lbl_login_type->text(), "Offline Player");
    EXPECT_EQ(again.config_data["session_data"]["uuid"], uuid);
    // The dashboard's version-list load ends before the test does.
    EXPECT_TRUE(wait_for_console(kVersionsLoaded)) << console().toStdString();
}

// Installed online, then played with every service gone: first each refuses its connections,
// then each is a black hole (connections accepted, never answered). The test game starts with
// the same arguments, and the skin mod that arrived online stays.
TEST_F(LauncherEndToEnd, PlayWithoutANetworkOnceInstalled) {
    NorvaneClientUI& w = start();
    QTest::keyClicks(w.ent_offline_user, "Alex");
    QTest::mouseClick(child<Button>(w, "btn_offline_login"), Qt::LeftButton);
    ASSERT_TRUE(wait_for_console(kVersionsLoaded)) << console().toStdString();
    save_launch_settings(w);
    const test::GameReport online = play(w);
    ASSERT_TRUE(online.complete) << console().toStdString();
    const std::filesystem::path mods =
        std::filesystem::path(w.config_data["minecraft_dir"].get<std::string>()) / "mods";
    ASSERT_TRUE(std::filesystem::exists(mods / kSkinLoaderJar));

    for (test::Reach reach : {test::Reach::refusing, test::Reach::silent}) {
        SCOPED_TRACE(reach == test::Reach::refusing ? "refused" : "black hole");
        for (test::HttpServer* service : {&mirror.server(), &modrinth.server(), &sign_in.server()})
            service->set_reach(reach);
        const test::GameReport offline = play(w);
        ASSERT_TRUE(offline.complete) << console().toStdString();
        EXPECT_EQ(offline.main_class, online.main_class);
        EXPECT_EQ(offline.args, online.args);
        EXPECT_TRUE(offline.client_present);
        expect_hidden_while_the_game_ran(offline);
        EXPECT_TRUE(console().contains(
            QString("[System] Keeping the installed CustomSkinLoader mod: ") + kSkinLoaderJar))
            << console().toStdString();
        EXPECT_EQ(test::read_file_bytes(mods / kSkinLoaderJar), kSkinLoaderBytes);
    }
}

TEST_F(LauncherEndToEnd, ModFromTheBrowseViewComesWithItsRequiredDependency) {
    const std::string xaero = "1bokaNcj";  // the first hit of the search fixture
    modrinth.add_project({xaero, "xaeros-minimap", "Xaero's Minimap"});
    modrinth.add_project({"P7dR8mSH", "fabric-api", "Fabric API"});
    modrinth.add_version({.id = "XAEv0001",
                          .project_id = xaero,
                          .name = "Xaero's Minimap 23",
                          .filename = "xaeros-minimap-23.jar",
                          .bytes = "PK\x03\x04 minimap",
                          .dependencies = nlohmann::ordered_json::array(
                              {test::FakeModrinth::dependency("required", "P7dR8mSH")})});
    modrinth.add_version({.id = "FAPIv001",
                          .project_id = "P7dR8mSH",
                          .name = "Fabric API 0.92",
                          .filename = "fabric-api-0.92.jar",
                          .bytes = "PK\x03\x04 fabric api"});

    NorvaneClientUI& w = start();
    QTest::keyClicks(w.ent_offline_user, "Alex");
    QTest::mouseClick(child<Button>(w, "btn_offline_login"), Qt::LeftButton);
    ASSERT_TRUE(wait_for_console(kVersionsLoaded)) << console().toStdString();
    QTest::mouseClick(w.btn_nav_mods, Qt::LeftButton);
    QTest::mouseClick(w.mods_sub_tabs->segment("Get Mods"), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.mods_search_scrollable->items().size() == 2; }, kStepMs));
    const auto card_button = [&](std::size_t card) {
        return w.mods_search_scrollable->items().at(card)->findChild<Button*>("btn_install");
    };
    QTest::mouseClick(card_button(0), Qt::LeftButton);
    QPointer<QDialog> dialog = child<QDialog>(w, "versions_dialog");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChild<Button*>("btn_install_version"); },
                                kStepMs));
    QTest::mouseClick(dialog->findChild<Button*>("btn_install_version"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, kStepMs))
        << console().toStdString();

    const std::filesystem::path mods =
        std::filesystem::path(w.config_data["minecraft_dir"].get<std::string>()) / "mods";
    EXPECT_TRUE(std::filesystem::exists(mods / "xaeros-minimap-23.jar"));
    EXPECT_TRUE(std::filesystem::exists(mods / "fabric-api-0.92.jar"));
    EXPECT_TRUE(console().contains(
        "[System] Installed required dependency Fabric API: fabric-api-0.92.jar"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return card_button(0)->text() == "Installed"; }, kStepMs));
    EXPECT_EQ(card_button(1)->text(), "Install");

    QTest::mouseClick(w.mods_sub_tabs->segment("My Mods"), Qt::LeftButton);
    QStringList rows;
    for (QWidget* row : w.mods_list_scrollable->items()) {
        rows << row->property("entry_name").toString();
    }
    EXPECT_EQ(rows, QStringList({"fabric-api-0.92.jar", "xaeros-minimap-23.jar"}));
}

TEST_F(LauncherEndToEnd, MicrosoftSignInThroughTheSignInWindowThenPlay) {
    sign_in.authorize_redirect("code=M.E2E.code&state=s1");
    NorvaneClientUI& w = start();
    ASSERT_TRUE(w.login_container->isVisible());
    w.login_tabs->setCurrentWidget(w.tab_online);
    QTest::mouseClick(child<Button>(w, "btn_microsoft_login"), Qt::LeftButton);
    ASSERT_TRUE(wait_for_console(QString("[System] Premium Microsoft Login successful! Welcome "
                                         "back, %1!")
                                     .arg(FakeSignInServices::kProfileName),
                                 kLaunchMs))
        << console().toStdString();
    EXPECT_TRUE(w.main_container->isVisible());
    EXPECT_EQ(w.lbl_username->text(), FakeSignInServices::kProfileName);
    EXPECT_EQ(w.lbl_login_type->text(), "Premium (Microsoft)");
    ASSERT_EQ(sign_in.requests(FakeSignInServices::Step::profile).size(), 1u);
    ASSERT_TRUE(wait_for_console(kVersionsLoaded)) << console().toStdString();
    save_launch_settings(w);

    const test::GameReport report = play(w);
    ASSERT_TRUE(report.complete) << console().toStdString();
    EXPECT_TRUE(console().contains("[System] Premium session refreshed for launch."));
    EXPECT_EQ(sign_in.requests(FakeSignInServices::Step::profile).size(), 2u);
    EXPECT_EQ(argument_after(report, "--username"), FakeSignInServices::kProfileName);
    EXPECT_EQ(argument_after(report, "--uuid"), FakeSignInServices::kProfileId);
    // The game received the token; the console shows it masked.
    EXPECT_EQ(argument_after(report, "--accessToken"), engine::kTokenMask);
    EXPECT_FALSE(console().contains(FakeSignInServices::kMinecraftToken));
    expect_hidden_while_the_game_ran(report);

    // Without a network the session cannot be renewed: PLAY starts the game with the stored
    // session, and says so.
    for (test::HttpServer* service : {&mirror.server(), &modrinth.server(), &sign_in.server()})
        service->set_reach(test::Reach::refusing);
    const test::GameReport offline = play(w);
    ASSERT_TRUE(offline.complete) << console().toStdString();
    EXPECT_TRUE(console().contains(
        QString("[System Warning] The premium session could not be renewed because 127.0.0.1:%1 "
                "could not be reached; the game starts with the stored session")
            .arg(sign_in.server().port())))
        << console().toStdString();
    EXPECT_FALSE(console().contains("Session refresh failed"));
    EXPECT_EQ(offline.args, report.args);
    EXPECT_EQ(offline.main_class, report.main_class);
    EXPECT_FALSE(console().contains(FakeSignInServices::kMinecraftToken));
    EXPECT_FALSE(console().contains(FakeSignInServices::kMsRefreshToken));
    EXPECT_EQ(sign_in.requests(FakeSignInServices::Step::profile).size(), 2u);
    expect_hidden_while_the_game_ran(offline);
}

}  // namespace
}  // namespace norvane::ui
