// A main window for the login, play and settings tests: the configuration store records its
// saves, and the sign-in chain, the release list and the engine are scripted fakes.
//
// The fakes keep their state in one shared Script that every fake holds by shared_ptr, so a
// worker thread that is still running when a test ends never reaches freed memory.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_window.h"
#include "ui/log_view.h"

namespace norvane::ui::testing {

// One call of the launch pipeline, with the callbacks the window handed over.
struct EngineCall {
    std::string version;
    std::string minecraft_dir;
    config::Record options;
    std::function<void(std::int64_t)> progress;
    std::function<void(const std::string&)> status;
    std::function<void(std::int64_t)> max;
    std::function<void(const std::string&)> log;
    std::function<void()> hide;
    std::function<void()> unhide;
    std::function<void(const std::string&)> failed;
    std::function<void(const engine::GameExit&)> crashed;
    bool prepared_before = false;  // the game-folder preparation had run when it was called
    std::optional<std::string> silent_host;  // the launch began with the network silent
};

// A gate a fake waits at until the test opens it.
class Gate {
  public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

struct Script {
    std::mutex m;

    // Configuration store.
    std::vector<config::Record> saves;
    std::vector<std::string> folders_initialized;
    std::function<void(const std::string&)> initialize_folders_hook;

    // Release list.
    std::function<std::vector<std::string>()> releases = [] {
        return std::vector<std::string>{"1.21", "1.20.1", "1.16.5"};
    };
    std::optional<std::string> releases_failure;  // set: releases() is the built-in list

    // Sign-in: every step answers from these; a step throws when its failure is set.
    bool sign_in_available = true;
    std::string auth_code = "code-1";
    std::string fail_at;  // "window", "token", "xbox", "xsts", "login", "profile"
    std::string failure = "step failed";
    std::optional<std::string> ms_refresh_token = "ms-refresh-1";
    std::string profile_name = "Notch";
    std::string profile_id = "069a79f444e94726a5befca90e38aaf5";
    std::vector<std::string> chain;  // "step(arguments)" in call order
    int auth_windows = 0;
    std::shared_ptr<Gate> window_gate;  // when set, the sign-in window stays open until opened

    // Session renewal.
    std::function<config::Record(const std::string&)> refresh;
    std::vector<std::string> refreshed_with;
    std::shared_ptr<Gate> refresh_gate;  // when set, a renewal waits here first

    // Launch.
    std::vector<std::string> prepared_dirs;
    std::vector<std::string> prepared_versions;
    std::thread::id prepared_on;
    std::vector<EngineCall> engine_calls;
    std::string engine_failure;  // when set, install_and_launch throws it

    void note(const std::string& entry) {
        std::lock_guard lock(m);
        chain.push_back(entry);
    }
    void maybe_fail(const std::string& step) {
        if (fail_at == step) {
            throw std::runtime_error(failure);
        }
    }
};

// Installs the scripted fakes into services.
inline void use_script(WindowServices& s, const std::shared_ptr<Script>& script) {
    s.save_config = [script](const config::Record& record) {
        std::lock_guard lock(script->m);
        script->saves.push_back(record);
    };
    // Making the folders and checking them are one to the screens: both are recorded and both
    // run the hook.
    s.initialize_folders = [script](const std::string& dir) {
        {
            std::lock_guard lock(script->m);
            script->folders_initialized.push_back(dir);
        }
        if (script->initialize_folders_hook) {
            script->initialize_folders_hook(dir);
        }
    };
    s.check_game_folder = s.initialize_folders;
    s.get_minecraft_releases = [script] {
        return engine::ReleaseList{script->releases(), script->releases_failure};
    };

    SignInServices& in = s.sign_in;
    in.sign_in_available = [script] { return script->sign_in_available; };
    in.run_auth_window = [script] {
        {
            std::lock_guard lock(script->m);
            ++script->auth_windows;
        }
        if (script->window_gate) {
            script->window_gate->wait();
        }
        script->maybe_fail("window");
        return auth::AuthorizationCode{script->auth_code, {}, {}};
    };
    in.exchange_code_for_tokens = [script](const auth::AuthorizationCode& code) {
        script->note("token(" + code.code + ")");
        script->maybe_fail("token");
        return auth::MicrosoftTokens{"ms-access", script->ms_refresh_token};
    };
    in.authenticate_with_xbox = [script](const std::string& token) {
        script->note("xbox(" + token + ")");
        script->maybe_fail("xbox");
        return auth::XboxToken{"xbl-token", "uhs"};
    };
    in.authenticate_with_xsts = [script](const std::string& token) {
        script->note("xsts(" + token + ")");
        script->maybe_fail("xsts");
        return std::string("xsts-token");
    };
    in.trade_xsts_for_minecraft = [script](const std::string& token, const std::string& hash) {
        script->note("login(" + token + "," + hash + ")");
        script->maybe_fail("login");
        return std::string("mc-token");
    };
    in.fetch_minecraft_profile = [script](const std::string& token) {
        script->note("profile(" + token + ")");
        script->maybe_fail("profile");
        return auth::Profile{script->profile_name, script->profile_id};
    };
    in.refresh_login_chain = [script](const std::string& refresh_token) {
        {
            std::lock_guard lock(script->m);
            script->refreshed_with.push_back(refresh_token);
        }
        if (script->refresh_gate) {
            script->refresh_gate->wait();
        }
        if (!script->refresh) {
            throw std::runtime_error("no renewal scripted");
        }
        return script->refresh(refresh_token);
    };

    s.launch.apply_cosmetics_and_options =
        [script](const std::string& dir, const std::string& version, const config::Record&,
                 const LaunchServices::LogCallback& log) {
            std::lock_guard lock(script->m);
            script->prepared_dirs.push_back(dir);
            script->prepared_versions.push_back(version);
            script->prepared_on = std::this_thread::get_id();
            log("[System] prepared " + dir);
        };
    s.launch.install_and_launch = [script](const std::string& version, const std::string& dir,
                                           config::Record options, engine::LaunchCallbacks c,
                                           engine::Reachability network) {
        if (!script->engine_failure.empty()) {
            throw std::runtime_error(script->engine_failure);
        }
        std::lock_guard lock(script->m);
        script->engine_calls.push_back(
            {version, dir, std::move(options), std::move(c.progress_callback),
             std::move(c.status_callback), std::move(c.max_callback), std::move(c.log_callback),
             std::move(c.hide_callback), std::move(c.unhide_callback),
             std::move(c.failure_callback), std::move(c.crash_callback),
             !script->prepared_dirs.empty(), network.silent_host()});
    };
}

// The base for the screen tests: a fake configuration, the script, and helpers to wait for
// the window's asynchronous work.
class ScreensTest : public ::testing::Test {
  protected:
    ScreensTest() {
        fake.config =
            config::Record{{"minecraft_dir", "/games/mc"},
                           {"selected_version", "1.20.1"},
                           {"jvm_ram", 4},
                           {"java_path", ""},
                           {"last_username", ""},
                           {"login_mode", "offline"},
                           {"session_data", {{"username", ""}, {"uuid", ""}, {"token", ""}}}};
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) != nullptr) {
                delete w;
            }
        }
        window.reset();
    }

    TestWindow& open_window() {
        WindowServices services = fake.make();
        use_script(services, script);
        window = std::make_unique<TestWindow>(fake, std::move(services));
        window->show();
        return *window;
    }

    // The configuration as last saved; a new window starts from it.
    void restart() {
        fake.config = last_save();
        TearDown();
        open_window();
    }

    config::Record last_save() {
        std::lock_guard lock(script->m);
        return script->saves.empty() ? config::Record() : script->saves.back();
    }
    std::size_t save_count() {
        std::lock_guard lock(script->m);
        return script->saves.size();
    }
    std::size_t engine_call_count() {
        std::lock_guard lock(script->m);
        return script->engine_calls.size();
    }
    std::size_t refresh_count() {
        std::lock_guard lock(script->m);
        return script->refreshed_with.size();
    }
    EngineCall engine_call(std::size_t i = 0) {
        std::lock_guard lock(script->m);
        return script->engine_calls.at(i);
    }

    QString console() const { return window->txt_logs->toPlainText(); }
    bool console_has(const std::string& line) const {
        return console().split('\n').contains(QString::fromStdString(line));
    }
    // Waits until the console holds the line (as a whole line).
    bool wait_for_line(const std::string& line, int timeout_ms = 10000) {
        return QTest::qWaitFor([&] { return console_has(line); }, timeout_ms);
    }
    bool wait_for(const std::function<bool()>& condition, int timeout_ms = 10000) {
        return QTest::qWaitFor(condition, timeout_ms);
    }
    // Lets every closure posted so far run.
    void settle() {
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

    // The newest open error or information dialog as (title, message); empty when none.
    std::pair<QString, QString> dialog() const {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (d != nullptr && d->isVisible()) {
                auto* label = d->findChild<WrapLabel*>("lbl_message");
                return {d->windowTitle(), label != nullptr ? label->text() : QString()};
            }
        }
        return {};
    }
    int open_dialogs() const {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            n += (d != nullptr && d->isVisible()) ? 1 : 0;
        }
        return n;
    }

    FakeServices fake;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::unique_ptr<TestWindow> window;
};

}  // namespace norvane::ui::testing
