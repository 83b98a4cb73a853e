// The code behind PLAY: the launch lock, the launch flow on its worker thread (session
// renewal, options record, game-folder preparation, engine start) and the engine's callbacks.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <exception>
#include <future>
#include <limits>
#include <memory>

#include "ui/launch_reporter.h"
#include "ui/screen_support.h"

namespace norvane::ui {
namespace {

// What a launch takes from the window when PLAY is pressed; the launch keeps these values
// even if the configuration changes while it runs.
struct LaunchJob {
    std::string version;
    std::string minecraft_dir;
    std::string mode;
    std::string ram;
    std::string java_path;
    // A copy of the stored session_data, which the session refresh compares against later.
    config::Record session;
    SignInServices sign_in;
    LaunchServices launch;
    std::shared_ptr<LaunchReporter> reporter;
    // QPointer follows the window's lifetime, so the job can tell when the window has been
    // destroyed.
    QPointer<NorvaneClientUI> window;
    std::function<void(const std::string&)> log;
};

// The same ram value sets both the heap ceiling and the heap floor: "4" gives -Xmx4G and -Xms4G.
// The username falls back to "Player", and executablePath is added only when java_path is not
// blank.
config::Record launch_options(const config::Record& session, const std::string& ram,
                              const std::string& java_path) {
    config::Record options{{"username", record_text(session, "username", "Player")},
                           {"uuid", record_text(session, "uuid")},
                           {"token", record_text(session, "token")},
                           {"jvmArguments", {"-Xmx" + ram + "G", "-Xms" + ram + "G"}}};
    if (!trimmed(java_path).empty()) {
        options["executablePath"] = java_path;
    }
    return options;
}

// Runs fn with the window on the UI thread and waits until it has run. Throws when the
// window was gone before it could run, and passes on what fn throws.
void run_on_window_and_wait(const QPointer<NorvaneClientUI>& window,
                            std::function<void(NorvaneClientUI&)> fn) {
    // Fulfilled when the last copy of the posted closure is destroyed: after it ran, or when
    // it was dropped unrun.
    struct Completion {
        std::promise<std::exception_ptr> promise;
        bool ran = false;
        std::exception_ptr failure;
        // Runs when the last owner lets go. If the closure ran, this passes on fn's exception, or
        // null when fn returned normally; if it never ran, it passes a runtime_error. Either way
        // done.get() receives a value.
        ~Completion() {
            promise.set_value(ran ? failure
                                  : std::make_exception_ptr(std::runtime_error(
                                        "The launcher window closed before the launch began.")));
        }
    };
    auto completion = std::make_shared<Completion>();
    std::future<std::exception_ptr> done = completion->promise.get_future();
    // completion is moved into the closure so the local no longer owns it. If this function kept a
    // copy, a closure dropped unrun would never trigger the destructor, and done.get() would wait
    // forever.
    post_to_window(window,
                   [completion = std::move(completion), fn = std::move(fn)](NorvaneClientUI& w) {
                       // ran is set before fn runs, so a throwing fn reports its own exception
                       // rather than the closed-window error.
                       completion->ran = true;
                       try {
                           fn(w);
                       } catch (...) {
                           completion->failure = std::current_exception();
                       }
                   });
    if (const std::exception_ptr failure = done.get()) {
        std::rethrow_exception(failure);
    }
}

// The six callbacks of the engine, and the two that tell of a failed launch and a crashed game.
engine::LaunchCallbacks engine_callbacks(const std::shared_ptr<LaunchReporter>& r,
                                         const std::function<void(const std::string&)>& log) {
    engine::LaunchCallbacks c;
    // Every callback holds the reporter through its own shared_ptr copy, so the reporter lives as
    // long as the engine keeps any callback.
    c.progress_callback = [r](std::int64_t val) { r->set_progress(val); };
    c.status_callback = [r](const std::string& text) { r->set_status(text); };
    c.max_callback = [r](std::int64_t val) { r->set_max(val); };
    c.log_callback = log;
    c.hide_callback = [r] { r->hide_launcher(); };
    c.unhide_callback = [r] { r->unhide_launcher(); };
    c.failure_callback = [r](const std::string& message) { r->launch_failed(message); };
    c.crash_callback = [r](const engine::GameExit& exit) { r->game_crashed(exit); };
    return c;
}

void end_launch_state(const QPointer<NorvaneClientUI>& window) {
    post_to_window(window, [](NorvaneClientUI& w) { w.set_launch_state(false); });
}

// The session a launch starts with: the stored Microsoft session renewed, or the stored one
// as it is when the sign-in services could not be reached (a time-out is noted in `network`,
// so the launch goes on as offline); nullopt when the renewal failed otherwise and the launch
// is over.
std::optional<config::Record> refreshed_session(const LaunchJob& job,
                                                const std::string& refresh_token,
                                                engine::Reachability& network) {
    post_to_window(job.window,
                   [](NorvaneClientUI& w) { w.show_launch_status("Refreshing session..."); });
    try {
        config::Record fresh = job.sign_in.refresh_login_chain(refresh_token);
        // The session the job started from is sent along with the fresh one, so the window can
        // compare it with the session it stores now.
        post_to_window(job.window, [started_from = job.session, fresh](NorvaneClientUI& w) {
            w.replace_session_if_unchanged(started_from, fresh);
        });
        job.log("[System] Premium session refreshed for launch.");
        return fresh;
    } catch (...) {
        // A cause here means the sign-in service could not be reached. It is noted in network,
        // which goes on to the engine, and the launch continues with the stored session.
        if (const std::optional<net::TransportError> cause = current_unreachable_cause()) {
            network.note(*cause);
            const std::string host =
                cause->host().empty() ? std::string("the sign-in service") : cause->host();
            job.log("[System Warning] The premium session could not be renewed because " + host +
                    " could not be reached; the game starts with the stored session "
                    "(single-player works, online servers may refuse it).");
            return job.session;
        }
        job.log("[System Error] Session refresh failed: " + current_error_message());
        post_to_window(job.window, [](NorvaneClientUI& w) {
            w.show_error_dialog("Session Expired",
                                "Could not refresh your premium session. Please log in again.");
        });
        // Returning nullopt ends the launch without reaching launch_flow's catch, so only the
        // Session Expired dialog appears and not a second Launch Error dialog.
        end_launch_state(job.window);
        return std::nullopt;
    }
}

void launch_flow(const LaunchJob& job) {
    try {
        config::Record session = job.session;
        engine::Reachability network;
        const std::string refresh_token = record_text(session, "refresh_token");
        // The session is refreshed only in online mode with a stored refresh token. Otherwise the
        // stored session is used as it is.
        if (job.mode == "online" && !refresh_token.empty()) {
            std::optional<config::Record> fresh = refreshed_session(job, refresh_token, network);
            if (!fresh) {
                return;
            }
            session = std::move(*fresh);
        }
        config::Record options = launch_options(session, job.ram, job.java_path);
        // This step runs on the UI thread, and the worker waits for it to finish, so cosmetics and
        // options are in place before the engine starts. A throw, or a window that is already
        // gone, lands in the catch below.
        run_on_window_and_wait(
            job.window, [dir = job.minecraft_dir, version = job.version](NorvaneClientUI& w) {
                w._apply_cosmetics_and_options(dir, version);
            });
        // Starts the counters at 0 of 100 so values from an earlier launch are not carried over.
        // Nothing is redrawn until the engine's first progress callback.
        job.reporter->reset_counters();
        job.launch.install_and_launch(job.version, job.minecraft_dir, std::move(options),
                                      engine_callbacks(job.reporter, job.log), std::move(network));
    } catch (...) {
        const std::string message = current_error_message();
        job.log("[Launch Error] Failed to prepare: " + message);
        post_to_window(job.window, [message](NorvaneClientUI& w) {
            w.show_error_dialog("Launch Error",
                                QString::fromStdString("Failed to prepare launch:\n" + message));
        });
        end_launch_state(job.window);
    }
}

// current / maximum in whole percent, truncated and clamped to 0..100. Worked out in whole
// numbers, so 290 of 1000 reads 29 and not 28.99... truncated.
int whole_percent(std::int64_t current, std::int64_t maximum) {
    // The first two checks also cover a maximum of 0 or less, since a positive current is then at
    // least the maximum. As a result, division is reached only with 0 < current < maximum.
    if (current <= 0) {
        return 0;
    }
    if (current >= maximum) {
        return 100;
    }
    // Up to this bound current * 100 cannot overflow, so the division stays exact. Larger values
    // go through long double.
    if (current <= std::numeric_limits<std::int64_t>::max() / 100) {
        return static_cast<int>(current * 100 / maximum);
    }
    return static_cast<int>(static_cast<long double>(current) * 100 / maximum);
}

// A case-sensitive substring search: true as soon as any word appears anywhere in text.
bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

}  // namespace

void NorvaneClientUI::handle_launch() {
    // Ignores a second press while a launch is already running.
    if (is_launching) {
        return;
    }
    LaunchJob job;
    job.version = dd_versions->currentText().toStdString();
    job.minecraft_dir = record_text(config_data, "minecraft_dir");
    job.mode = record_text(config_data, "login_mode", "offline");
    job.ram = record_value_text(config_data, "jvm_ram", "4");
    job.java_path = record_text(config_data, "java_path");
    job.session = record_object(config_data, "session_data");
    // Both checks happen before set_launch_state(true), so returning early leaves the window's
    // launch state untouched.
    if (job.version.empty()) {
        show_error_dialog("Launch Error", "Please select a version first!");
        return;
    }
    if (!game_folder_usable(job.minecraft_dir)) {
        return;
    }
    set_launch_state(true);
    show_launch_status("Preparing launch...");

    job.sign_in = services_.sign_in;
    job.launch = services_.launch;
    job.reporter = launch_reporter;
    job.window = this;
    job.log = log_sink();
    // The job is moved into the worker's closure, and launch_flow reads only that copy, off the UI
    // thread.
    start_worker([job = std::move(job)] { launch_flow(job); });
}

bool NorvaneClientUI::game_folder_usable(const std::string& minecraft_dir) {
    // The folder is checked again only when an earlier error was recorded. A successful check
    // clears the error, so later launches skip the check.
    if (!game_folder_error_) {
        return true;
    }
    try {
        services_.check_game_folder(minecraft_dir);
        game_folder_error_.reset();
        return true;
    } catch (...) {
        show_error_dialog(
            "Launch Error",
            QString::fromStdString("The game folder cannot be used.\n" + current_error_message() +
                                   "\nChoose another folder in the Settings tab."));
        return false;
    }
}

void NorvaneClientUI::_apply_cosmetics_and_options(const std::string& mc_dir,
                                                   const std::string& version) {
    services_.launch.apply_cosmetics_and_options(mc_dir, version, config_data, log_sink());
}

void NorvaneClientUI::set_status(const std::string& text) {
    launch_reporter->set_status(text);
}
void NorvaneClientUI::set_progress(std::int64_t val) {
    launch_reporter->set_progress(val);
}
void NorvaneClientUI::set_max(std::int64_t val) {
    launch_reporter->set_max(val);
}
void NorvaneClientUI::hide_launcher() {
    launch_reporter->hide_launcher();
}
void NorvaneClientUI::unhide_launcher() {
    launch_reporter->unhide_launcher();
}
void NorvaneClientUI::update_progress_bar() {
    launch_reporter->update_progress_bar();
}

LaunchReporter::LaunchReporter(NorvaneClientUI* window)
    : window_(window), log_(window->log_sink()) {}

void LaunchReporter::set_status(const std::string& text) {
    post_to_window(window_, [text](NorvaneClientUI& w) {
        w.show_launch_status(QString::fromStdString(text));
    });
    log_("[Launch Status] " + text);
    // Any status text containing one of these words ends the launch state, for example "Error
    // downloading".
    if (contains_any(text, {"Ready", "Error", "Exited"})) {
        post_to_window(window_, [](NorvaneClientUI& w) { w.set_launch_state(false); });
    }
}

void LaunchReporter::set_progress(std::int64_t val) {
    // Stored on the calling thread. Only the posted closures touch the widgets.
    current_progress_val = val;
    update_progress_bar();
}

void LaunchReporter::set_max(std::int64_t val) {
    // The maximum is kept at least 1, so set_max(0) becomes 1 and the ratio below never divides by
    // zero.
    max_progress_val = std::max<std::int64_t>(val, 1);
    update_progress_bar();
}

void LaunchReporter::hide_launcher() {
    post_to_window(window_, [](NorvaneClientUI& w) { w.hide(); });
}

void LaunchReporter::unhide_launcher() {
    post_to_window(window_, [](NorvaneClientUI& w) {
        w.bring_to_front();
        w.set_launch_state(false);
    });
}

void LaunchReporter::launch_failed(const std::string& message) {
    post_to_window(window_,
                   [message](NorvaneClientUI& w) { w.show_launch_failed_dialog(message); });
}

void LaunchReporter::game_crashed(const engine::GameExit& exit) {
    post_to_window(window_, [exit](NorvaneClientUI& w) { w.show_game_crashed_dialog(exit); });
}

void LaunchReporter::update_progress_bar() {
    const std::int64_t current = current_progress_val;
    const std::int64_t maximum = max_progress_val;
    // The clamp keeps the bar within 0..1 even when current is negative or beyond the maximum.
    const double ratio =
        std::clamp(static_cast<double>(current) / static_cast<double>(maximum), 0.0, 1.0);
    post_to_window(window_, [ratio](NorvaneClientUI& w) {
        // Adding 0.5 before truncating rounds to the nearest of the bar's steps.
        w.progress_bar->setValue(static_cast<int>(ratio * NorvaneClientUI::kProgressSteps + 0.5));
    });
    const int pct = whole_percent(current, maximum);
    // For example, 290 of 1000 reads "29% (290/1000)".
    const std::string text =
        std::to_string(pct) + "% (" + std::to_string(current) + "/" + std::to_string(maximum) + ")";
    post_to_window(window_, [text](NorvaneClientUI& w) {
        w.progress_label->setText(QString::fromStdString(text));
    });
}

void LaunchReporter::reset_counters() {
    current_progress_val = 0;
    max_progress_val = 100;
}

}  // namespace norvane::ui
