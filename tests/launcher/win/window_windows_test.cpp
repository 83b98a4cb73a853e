// The launcher window of the Windows build, under wine with a display of its own, with the
// program's own services: the configuration in a throw-away APPDATA, the release list from the
// loopback game mirror, and the Microsoft sign-in through the real sign-in program
// (norvaneclient.exe --auth-window, the browser sign-in) with the stand-in browser registered
// as the opener of web addresses, against the loopback sign-in services. A test drives the
// window through its widgets, as a player would: an offline sign-in, the settings saved (the
// configuration file hidden), a Microsoft sign-in whose tokens go to the Credential Manager
// and not into the file.
//
// The endpoints table and the data folder are fixed once a process, so each test needs a
// process of its own: CTest runs the two with --gtest_filter.
#include <windows.h>
// after windows.h
#include <wincred.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/microsoft_auth.h"
#include "config/base64.h"
#include "config/config_store.h"
#include "platform/process.h"
#include "platform/win/utf16.h"
#include "support/game_mirror.h"
#include "support/sign_in_services.h"
#include "support/stand_in_browser.h"
#include "support/temp_dir.h"
#include "support/test_game.h"
#include "ui/ui_components.h"
#include "ui/window_services.h"

namespace norvane::ui {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::FakeSignInServices;

constexpr int kStepMs = 120000;

template <typename Widget>
Widget* child(QObject& parent, const char* name) {
    auto* widget = parent.findChild<Widget*>(name);
    if (widget == nullptr)
        throw std::runtime_error(std::string("no widget named ") + name);
    return widget;
}

// Runs the event loop until the condition holds; false at the deadline.
bool wait_for(const std::function<bool()>& condition, int ms = kStepMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);  // the workers' turn; what is waited for is the condition
    }
    return true;
}

std::optional<std::string> credential(const std::string& target) {
    CREDENTIALW* entry = nullptr;
    if (!CredReadW(platform::win::widen(target).c_str(), CRED_TYPE_GENERIC, 0, &entry))
        return std::nullopt;
    std::string blob(reinterpret_cast<const char*>(entry->CredentialBlob),
                     entry->CredentialBlobSize);
    CredFree(entry);
    return blob;
}

class WindowsLauncherWindow : public ::testing::Test {
  protected:
    WindowsLauncherWindow() : mirror(test::test_game_mirror_options({"1.20.1"})) {
        Json table = Json::parse(mirror.endpoints_json());
        table.update(Json::parse(sign_in.endpoints_json()));
        _putenv_s("NORVANE_ENDPOINTS", table.dump().c_str());
        _putenv_s("APPDATA", (data / "appdata").string().c_str());
        _putenv_s("NORVANE_STAND_IN_BROWSER_LOG", (data / "browser.log").string().c_str());
        test::register_stand_in_browser(NORVANE_BROWSER_STAND_IN, data.path());
        app = std::make_unique<QApplication>(argc, argv);
    }
    ~WindowsLauncherWindow() override {
        window.reset();
        app.reset();
    }

    NorvaneClientUI& start() {
        WindowServices services = default_window_services();
        services.sign_in.run_auth_window = [] {
            return auth::request_authorization_code({.program = NORVANE_CLIENT_PATH});
        };
        services.start_rpc = [] {};  // no Discord here
        services.stop_rpc = [] {};
        window = std::make_unique<NorvaneClientUI>(std::move(services));
        window->show();
        EXPECT_TRUE(wait_for([&] { return window->isVisible(); }));
        return *window;
    }

    fs::path config_file() const {
        return data / "appdata" / "NorvaneLauncher" / ".norvane_config";
    }

    Json stored_config() const {
        return Json::parse(config::base64_decode(test::read_bytes(config_file())));
    }

    bool config_file_hidden() const {
        const DWORD attributes = GetFileAttributesW(config_file().wstring().c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
    }

    QString console() const { return window->txt_logs->toPlainText(); }

    test::TempDir data{"norvane-window"};
    test::GameMirror mirror;
    FakeSignInServices sign_in;
    int argc = 1;
    char arg0[16] = "test_window";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
    std::unique_ptr<NorvaneClientUI> window;
};

TEST_F(WindowsLauncherWindow, OfflineSignInAndSavedSettingsInAHiddenFile) {
    NorvaneClientUI& w = start();
    EXPECT_EQ(w.windowTitle(), "NorvaneClient Launcher 1.0.1v");
    EXPECT_EQ(w.size(), QSize(1050, 650));
    ASSERT_TRUE(w.login_container->isVisible());
    w.ent_offline_user->setText("Alex");
    child<QAbstractButton>(w, "btn_offline_login")->click();
    ASSERT_TRUE(w.main_container->isVisible());
    EXPECT_EQ(w.lbl_welcome->text(), "Welcome back, Alex!");
    ASSERT_TRUE(wait_for([&] { return console().contains("release versions successfully."); }))
        << console().toStdString();

    w.switch_tab("settings");
    w.slider_ram->setValue(3);
    child<QAbstractButton>(w, "btn_save_settings")->click();
    QPointer<QDialog> saved = child<QDialog>(w, "info_dialog");
    EXPECT_EQ(saved->windowTitle(), "Settings Saved");
    child<QAbstractButton>(*saved, "btn_dismiss")->click();
    EXPECT_TRUE(wait_for([&] { return saved.isNull(); }));

    const Json stored = stored_config();
    EXPECT_EQ(stored["last_username"], "Alex");
    EXPECT_EQ(stored["login_mode"], "offline");
    EXPECT_EQ(stored["jvm_ram"], 3);
    EXPECT_TRUE(config_file_hidden());
    EXPECT_FALSE(credential(config::kTokenEntry)) << "an offline session has no token to keep";
}

TEST_F(WindowsLauncherWindow, MicrosoftSignInKeepsTheTokensInTheCredentialManager) {
    sign_in.authorize_to_requested_redirect("code=M.WINE.code");
    NorvaneClientUI& w = start();
    ASSERT_TRUE(w.login_container->isVisible());
    w.login_tabs->setCurrentWidget(w.tab_online);
    child<QAbstractButton>(w, "btn_microsoft_login")->click();
    ASSERT_TRUE(wait_for([&] { return w.lbl_login_type->text() == "Premium (Microsoft)"; }))
        << console().toStdString() << test::read_bytes(data / "browser.log");
    EXPECT_EQ(w.lbl_username->text(), FakeSignInServices::kProfileName);

    auto exchange = sign_in.requests(FakeSignInServices::Step::token);
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_NE(exchange[0].body.find("code_verifier="), std::string::npos) << exchange[0].body;
    EXPECT_NE(exchange[0].body.find("redirect_uri=http%3A%2F%2Flocalhost%3A"), std::string::npos)
        << exchange[0].body;

    EXPECT_EQ(credential(config::kTokenEntry), FakeSignInServices::kMinecraftToken);
    EXPECT_EQ(credential(config::kRefreshTokenEntry), FakeSignInServices::kMsRefreshToken);
    const Json stored = stored_config();
    EXPECT_EQ(stored["login_mode"], "online");
    EXPECT_EQ(stored["session_data"]["username"], FakeSignInServices::kProfileName);
    EXPECT_FALSE(stored["session_data"].contains("token"));
    EXPECT_FALSE(stored["session_data"].contains("refresh_token"));
    EXPECT_TRUE(config_file_hidden());
}

}  // namespace
}  // namespace norvane::ui

// Ends as the launcher program ends: workers of the window may still run, so the process goes
// without running the static destructors under them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    norvane::platform::end_process_now(RUN_ALL_TESTS());
}
