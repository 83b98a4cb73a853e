// PLAY, from the engine's side: install_and_launch installs what a release needs (the release,
// the Fabric loader where Fabric supports the release, CustomSkinLoader, a Java runtime),
// starts the game in the game folder with the launcher hidden, streams every line the game
// prints to the log, waits until no game is left running and brings the launcher back.
//
// Everything the launch reports goes through the caller's callbacks, all called on the
// engine's own thread, in this order of status texts:
//
//   "Checking skin loader..."                         (Fabric launches)
//   "Version already installed. Checking files..."    (the launch id is installed), or
//   "Verifying Vanilla {version}..."                  then, for Fabric launches,
//   "Installing Fabric loader {loader} for Minecraft {version}..."
//                                                     (the installers' own texts follow each)
//   "Generating launch command..."
//   "Resolving Java runtime..."                       (no executablePath given)
//   "Launching Minecraft (Fabric)..." / "Launching Minecraft (Vanilla)..."
//   "Ready to Play"                                   at the end, or
//   "Error occurred during launch"                    after a failure, with the log line
//                                                     "LAUNCH ERROR: {message}"
//
// The last report of every launch is progress_callback(0). A game that exits with any code
// ends normally ("------ MINECRAFT EXITED WITH CODE {code} ------", "Ready to Play"); only
// failures of the launcher's own steps take the error path. The error path calls
// unhide_callback (also when the window was never hidden) and switches the presence to idle.
// Two optional callbacks tell the caller more about a launch that went wrong: failure_callback
// gets the message of the "LAUNCH ERROR" line, right after it; crash_callback gets a GameExit
// after "Ready to Play" when the game's exit code was not 0.
//
// Without a network a launch starts what is installed: when Fabric's meta service cannot
// answer, the installed profiles decide Fabric (choose_fabric in fabric.h), the skin loader
// present stays, and an installed Java runtime is used without a request. Once a request of
// the launch has timed out, its further optional lookups are skipped (reachability.h). A
// launch that must install what it cannot download fails with "{what} is not installed and
// must be downloaded first, but {host} could not be reached ({reason}). Connect to the
// internet and press PLAY again."
//
// The game's output (standard output and standard error as one stream) reaches log_callback
// one line at a time as it arrives: the line end and surrounding white space trimmed, blank
// lines as empty texts, bytes that are not UTF-8 left out, and the session's access token
// replaced by kTokenMask wherever it appears.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/endpoints.h"
#include "engine/installer.h"
#include "engine/launch_command.h"
#include "engine/minecraft_engine.h"
#include "engine/reachability.h"

namespace norvane::engine {

// Stands in for the access token in the game's output lines.
inline constexpr const char* kTokenMask = "********";

// At most this many of the game's last output lines are kept for a GameExit.
inline constexpr std::size_t kGameExitLines = 15;

// A game that ended with an exit code other than 0.
struct GameExit {
    int exit_code = 0;
    // The crash report the game wrote during this run (UTF-8 path): the newest file of the game
    // folder's crash-reports folder that is new or changed since the game was started.
    std::optional<std::string> crash_report;
    // The game's last output lines as they were logged (token masked), oldest first.
    std::vector<std::string> last_lines;
};

// The caller's side of a launch. Every callback is called on the engine thread, so each must
// be safe to call from a thread other than the UI thread. The first four are required; hide
// and the rest are skipped when empty.
struct LaunchCallbacks {
    std::function<void(std::int64_t)> progress_callback;       // current progress
    std::function<void(const std::string&)> status_callback;   // status line of the play tab
    std::function<void(std::int64_t)> max_callback;            // progress maximum
    LogCallback log_callback;                                  // one log-console line
    std::function<void()> hide_callback;                       // hide the launcher window
    std::function<void()> unhide_callback;                     // restore the launcher window
    std::function<void(const std::string&)> failure_callback;  // the launch failed: why
    std::function<void(const GameExit&)> crash_callback;       // the game exited with code != 0
};

// What a launch talks to. The defaults are the program's own: the endpoints table, the
// Discord presence service, the leftover-game check of leftover.h and a 2-second poll.
// Tests replace them.
struct LaunchServices {
    config::Endpoints endpoints = config::endpoints();
    InstallOptions install;
    std::function<void(const std::string& version)> update_playing;  // empty: presence's
    std::function<void()> update_idle;                               // empty: presence's
    // Whether a game is still running for the game folder; empty: is_minecraft_running.
    std::function<bool(const std::string& minecraft_dir)> game_running;
    // Waits between two leftover checks; empty: sleeps on the engine thread.
    std::function<void(std::chrono::milliseconds)> wait;
    std::chrono::milliseconds leftover_poll{2000};
    // What the launch knows of the network when it begins: silent when a request made for it
    // before (the launcher's session renewal) timed out, so its optional lookups are skipped.
    Reachability network;
};

// Starts the launch of the release `version` (e.g. "1.20.1") in the game folder
// `minecraft_dir` (UTF-8; created when missing) on a new detached thread, and returns at once.
// `options` is the player's launch options record (launch_command.h); it belongs to the
// launch from here on: when its executablePath is empty or white space the resolved Java
// executable is written into it. Nothing waits for the launch and it cannot be cancelled; run
// one at a time.
void install_and_launch(const std::string& version, const std::string& minecraft_dir,
                        LaunchOptions options, LaunchCallbacks callbacks,
                        LaunchServices services = {});

// The launch itself, on the calling thread: what the engine thread of install_and_launch
// runs. Never throws; returns after the last report (progress_callback(0)).
void run_install_and_launch(const std::string& version, const std::string& minecraft_dir,
                            LaunchOptions& options, const LaunchCallbacks& callbacks,
                            const LaunchServices& services);

// `line` with every occurrence of `token` replaced by kTokenMask (unchanged for an empty
// token).
std::string mask_token(std::string line, const std::string& token);

}  // namespace norvane::engine
