// The engine's child processes: the Java check before a launch and the game itself. On
// Windows neither of them gets a console window. Also the crash reports a run of the game
// leaves behind.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace norvane::engine {

// Starts `executable_path` with "-version", output to the null device, no window, and waits
// for it to end (its exit status is not looked at). Throws std::runtime_error with
//   "Java runtime not found at: '{path}'\n\nThe Mojang runtime download may have failed, or
//   the path is invalid.\nYou can override the Java path manually in the Settings tab."
// when nothing exists at the path (or a bare name is not on the PATH); any other failure to
// start it is passed on as the process layer reports it.
void check_java_executable(const std::string& executable_path);

// Starts the game: `command` (the executable first, as the launch command lists it) with the
// game folder as its working folder; standard output is a pipe that standard error writes
// into too (one stream: read it with platform::LineReader), standard input is not redirected;
// on Windows it is created with CREATE_NO_WINDOW (no console window; the game's own window is
// unaffected). Throws platform::ProcessError (ProgramNotFound included) when it cannot start.
platform::Process start_game_process(const std::vector<std::string>& command,
                                     const std::filesystem::path& game_dir);

// The crash reports the game writes into the crash-reports folder of its game folder. Made
// just before the game starts, it notes the reports already there; written_since() then finds
// the one this run wrote. Never fails: a folder that cannot be read holds no reports.
class CrashReportWatch {
  public:
    explicit CrashReportWatch(const std::filesystem::path& game_dir);

    // The newest regular file of the folder that is new or changed since construction;
    // nothing when there is none.
    std::optional<std::filesystem::path> written_since() const;

  private:
    using Snapshot = std::map<std::filesystem::path, std::filesystem::file_time_type>;
    static Snapshot snapshot(const std::filesystem::path& folder);

    std::filesystem::path folder_;
    Snapshot before_;
};

}  // namespace norvane::engine
