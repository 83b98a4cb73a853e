/*
 * Runs one launch from start to finish on a detached thread. install_and_launch copies its inputs
 * into that thread, and run_install_and_launch calls launch_steps and turns any exception into the
 * error path. launch_steps chooses vanilla or Fabric, installs the version when it is not listed,
 * resolves Java, builds the command, runs the game and reports how it exited. Callbacks go through
 * Reporter, which skips empty ones. Services left empty in LaunchServices fall back to the
 * built-in presence update, process check or sleep.
 */
#include "engine/launch_pipeline.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <thread>

#include "engine/errors.h"
#include "engine/fabric.h"
#include "engine/game_process.h"
#include "engine/leftover.h"
#include "engine/reachability.h"
#include "engine/safe_path.h"
#include "engine/skin_loader.h"
#include "engine/text.h"
#include "engine/versions.h"
#include "net/http.h"
#include "platform/process.h"
#include "presence/discord_rpc.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;

// The callbacks of one launch, each skipped when empty.
class Reporter {
  public:
    // Holds the callbacks by reference, so it must not outlive the LaunchCallbacks it was built
    // from; run_install_and_launch builds it from the thread's own copy.
    explicit Reporter(const LaunchCallbacks& callbacks) : callbacks_(callbacks) {}

    void status(const std::string& text) const {
        if (callbacks_.status_callback)
            callbacks_.status_callback(text);
    }
    void log(const std::string& line) const {
        if (callbacks_.log_callback)
            callbacks_.log_callback(line);
    }
    void progress(std::int64_t value) const {
        if (callbacks_.progress_callback)
            callbacks_.progress_callback(value);
    }
    void hide() const {
        if (callbacks_.hide_callback)
            callbacks_.hide_callback();
    }
    void unhide() const {
        if (callbacks_.unhide_callback)
            callbacks_.unhide_callback();
    }
    void failed(const std::string& message) const {
        if (callbacks_.failure_callback)
            callbacks_.failure_callback(message);
    }
    void crashed(const GameExit& exit) const {
        if (callbacks_.crash_callback)
            callbacks_.crash_callback(exit);
    }

    // The record the installers report through.
    CallbackRecord record() const {
        // max_callback goes only to the installers; the launch itself never calls it.
        return CallbackRecord{callbacks_.status_callback, callbacks_.progress_callback,
                              callbacks_.max_callback};
    }

  private:
    const LaunchCallbacks& callbacks_;
};

void switch_to_playing(const LaunchServices& services, const std::string& version) {
    if (services.update_playing)
        services.update_playing(version);
    else
        presence::update_playing(version);
}

void switch_to_idle(const LaunchServices& services) {
    if (services.update_idle)
        services.update_idle();
    else
        presence::update_idle();
}

bool game_still_running(const LaunchServices& services, const std::string& minecraft_dir) {
    if (services.game_running)
        return services.game_running(minecraft_dir);
    return is_minecraft_running(minecraft_dir);
}

void wait_between_checks(const LaunchServices& services) {
    if (services.wait)
        services.wait(services.leftover_poll);
    else
        std::this_thread::sleep_for(services.leftover_poll);
}

// "Command: {first ten elements} ... (arguments truncated)".
std::string command_line_head(const std::vector<std::string>& command) {
    std::string head;
    // Shows the same ten elements keep_token_out_of_log keeps free of game arguments that carry
    // the token.
    std::size_t shown = std::min<std::size_t>(command.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            head += ' ';
        head += command[i];
    }
    return "Command: " + head + " ... (arguments truncated)";
}

bool has_executable(const LaunchOptions& options) {
    // White space alone counts as no executable, so launch_steps resolves a Java runtime instead.
    return !trim_white(options.executablePath).empty();
}

// A line longer than this is cut for a GameExit (the log has it whole).
constexpr std::size_t kGameExitLineLength = 1000;

// Starts the game in the game folder and passes its output on line by line; once the output
// has ended and the game has exited, returns its exit code with the last lines and the crash
// report of the run.
GameExit run_game(const std::vector<std::string>& command, const std::string& minecraft_dir,
                  const std::string& token, const Reporter& report) {
    // Created before the process starts, so the watch covers the whole run.
    const CrashReportWatch crash_reports(utf8_path(minecraft_dir));
    platform::Process game = start_game_process(command, utf8_path(minecraft_dir));
    platform::LineReader lines(game);
    std::deque<std::string> last_lines;
    while (std::optional<std::string> line = lines.next()) {
        // Invalid UTF-8 is dropped, the line is trimmed and the token masked before the line
        // reaches the log or the kept lines.
        std::string shown = mask_token(trim_white(drop_invalid_utf8(*line)), token);
        report.log(shown);
        // At most kGameExitLines lines are kept, with the oldest dropped first; each is cut to
        // kGameExitLineLength characters.
        if (last_lines.size() == kGameExitLines)
            last_lines.pop_front();
        last_lines.push_back(shown.substr(0, kGameExitLineLength));
    }
    GameExit exit;
    // Waited on only after the output has ended.
    exit.exit_code = game.wait();
    if (std::optional<fs::path> crash_report = crash_reports.written_since())
        exit.crash_report = path_utf8(*crash_report);
    exit.last_lines.assign(last_lines.begin(), last_lines.end());
    return exit;
}

// Runs one install of the launch. When it fails for want of a network, the failure says that
// `what` must be downloaded first and names the host that could not be reached.
template <typename Install>
void install_step(const std::string& what, Install&& install) {
    try {
        install();
    } catch (const std::exception& e) {
        std::optional<net::TransportError> cause = unreachable_cause(e);
        // Failures not caused by an unreachable host are rethrown unchanged and keep their own
        // type.
        if (!cause)
            throw;
        throw InstallError(what + " is not installed and must be downloaded first, but " +
                           cause->host() + " could not be reached (" + cause->what() +
                           "). Connect to the internet and press PLAY again.");
    }
}

// Steps 1 to 24 of a launch; throws on the first failure.
void launch_steps(const std::string& version, const std::string& minecraft_dir,
                  LaunchOptions& options, const LaunchCallbacks& callbacks,
                  const LaunchServices& services, const Reporter& report) {
    const CallbackRecord callback = report.record();
    const fs::path folder = utf8_path(minecraft_dir);
    if (!fs::exists(folder))
        fs::create_directories(folder);

    // A copy for this launch, passed to choose_fabric and by pointer to the skin loader and the
    // Java resolution, so the services' own Reachability is left untouched.
    Reachability network = services.network;
    const FabricChoice choice = choose_fabric(version, folder, services.endpoints, network);
    if (!choice.note.empty())
        report.log(choice.note);
    const bool fabric = choice.fabric;
    const std::string& loader_version = choice.loader;
    const std::string& launch_id = choice.launch_id;

    if (fabric) {
        report.status("Checking skin loader...");
        setup_custom_skin_loader(version, minecraft_dir, callbacks.log_callback, services.endpoints,
                                 &network);
    }

    std::vector<VersionRecord> installed = get_installed_versions(folder);
    // Matched against launch_id. When that id is listed, neither install runs.
    bool already_installed =
        std::any_of(installed.begin(), installed.end(),
                    [&](const VersionRecord& record) { return record.id == launch_id; });
    if (already_installed) {
        report.status("Version already installed. Checking files...");
        report.log("[System] Fast Launch: version '" + launch_id + "' is already installed.");
    } else {
        report.status("Verifying Vanilla " + version + "...");
        InstallOptions install = services.install;  // one run: files are verified once
        // One fresh set per run, shared by the vanilla and Fabric installs. install_fabric can
        // then count the release files the vanilla install just verified without hashing them
        // again.
        install.verified = std::make_shared<VerifiedFiles>();
        install_step("Minecraft " + version, [&] {
            install_minecraft_version(version, folder, callback, services.endpoints, install);
        });
        if (fabric) {
            report.status("Installing Fabric loader " + loader_version + " for Minecraft " +
                          version + "...");
            install_step("Fabric loader " + loader_version + " for Minecraft " + version, [&] {
                install_fabric(version, folder, loader_version, callback, services.endpoints,
                               install);
            });
        }
    }

    report.status("Generating launch command...");
    if (!has_executable(options)) {
        report.status("Resolving Java runtime...");
        // Resolution uses services.install, without this run's verified set.
        options.executablePath =
            get_automated_java_runtime(version, folder, callbacks.log_callback, services.endpoints,
                                       services.install, {}, &network);
    }
    // Runs for a player-supplied path as well as a resolved one.
    check_java_executable(options.executablePath);
    std::vector<std::string> command =
        get_minecraft_command(launch_id, folder, options, services.install.system);
    if (command.empty())
        throw InstallError("The launch command for '" + launch_id + "' is empty.");

    report.status(std::string("Launching Minecraft (") + (fabric ? "Fabric" : "Vanilla") + ")...");
    report.log(std::string("------ STARTING MINECRAFT SUBPROCESS (") +
               (fabric ? "FABRIC" : "VANILLA") + ") ------");
    report.log("Launch Profile: " + launch_id);
    report.log("Using Java Executable: " + options.executablePath);
    // Masked as well, since the head can still hold the token through options.jvmArguments, which
    // are never moved.
    report.log(mask_token(command_line_head(command), options.token));

    switch_to_playing(services, version);
    report.hide();
    const GameExit exit = run_game(command, minecraft_dir, options.token, report);

    // The launcher stays hidden until the check reports no game running for this folder, which can
    // outlast the process started here.
    while (game_still_running(services, minecraft_dir))
        wait_between_checks(services);
    report.unhide();
    switch_to_idle(services);
    report.log("------ MINECRAFT EXITED WITH CODE " + std::to_string(exit.exit_code) + " ------");
    report.status("Ready to Play");
    // The crash callback runs only for a nonzero exit, after the status is already back to ready.
    if (exit.exit_code != 0)
        report.crashed(exit);
    report.progress(0);
}

// Runs one step of the error path; a failing callback there cannot stop the others.
template <typename Step>
void still(Step&& step) noexcept {
    // Swallows every exception, so each later step of the error path still runs.
    try {
        step();
    } catch (...) {
    }
}

}  // namespace

std::string mask_token(std::string line, const std::string& token) {
    if (token.empty())
        return line;
    // The search resumes after the inserted mask, so a mask that contains the token cannot loop.
    // With token "abc", "xabcyabc" becomes "x", mask, "y", mask.
    for (std::size_t at = line.find(token); at != std::string::npos;
         at = line.find(token, at + std::char_traits<char>::length(kTokenMask)))
        line.replace(at, token.size(), kTokenMask);
    return line;
}

void run_install_and_launch(const std::string& version, const std::string& minecraft_dir,
                            LaunchOptions& options, const LaunchCallbacks& callbacks,
                            const LaunchServices& services) {
    const Reporter report(callbacks);
    std::string message;
    try {
        launch_steps(version, minecraft_dir, options, callbacks, services, report);
        return;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown error";
    }
    // The launcher is shown again first, so the player sees the error even if a later callback
    // throws.
    still([&] { report.unhide(); });
    still([&] { switch_to_idle(services); });
    still([&] { report.status("Error occurred during launch"); });
    // Masked before both the log line and the failure callback, since an exception text may carry
    // the token.
    message = mask_token(message, options.token);
    still([&] { report.log("LAUNCH ERROR: " + message); });
    still([&] { report.failed(message); });
    still([&] { report.progress(0); });
}

void install_and_launch(const std::string& version, const std::string& minecraft_dir,
                        LaunchOptions options, LaunchCallbacks callbacks, LaunchServices services) {
    // Everything is copied into the thread, which is detached. The call returns at once, and every
    // callback runs on this thread.
    std::thread engine([version, minecraft_dir, options = std::move(options),
                        callbacks = std::move(callbacks),
                        services = std::move(services)]() mutable {
        run_install_and_launch(version, minecraft_dir, options, callbacks, services);
    });
    engine.detach();
}

}  // namespace norvane::engine
