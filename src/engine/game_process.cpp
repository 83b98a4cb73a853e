/*
 * Runs the engine's two child processes through the platform process layer and finds the crash
 * report a game run left. check_java_executable starts the runtime with "-version" and waits, only
 * to turn a missing program into a readable error. start_game_process splits the launch command
 * into program and arguments. CrashReportWatch records file names and write times when it is made,
 * and written_since compares a fresh listing against that record.
 */
#include "engine/game_process.h"

#include <stdexcept>

#include "platform/paths.h"

namespace norvane::engine {

void check_java_executable(const std::string& executable_path) {
    platform::ProcessOptions options;
    options.std_out = platform::Output::null;
    options.std_err = platform::ErrorOutput::null;
    options.std_in = platform::Input::null;
    options.no_window = true;
    options.hidden = true;
    try {
        // wait() only blocks until the check ends; a Java that starts but exits with an error
        // still passes.
        platform::Process::start(executable_path, {"-version"}, options).wait();
    } catch (const platform::ProgramNotFound&) {
        throw std::runtime_error("Java runtime not found at: '" + executable_path +
                                 "'\n\nThe Mojang runtime download may have failed, or the "
                                 "path is invalid.\nYou can override the Java path manually in "
                                 "the Settings tab.");
    }
}

platform::Process start_game_process(const std::vector<std::string>& command,
                                     const std::filesystem::path& game_dir) {
    // Guards command.front() below, which is undefined on an empty vector.
    if (command.empty())
        throw platform::ProcessError("Cannot start the game: the launch command is empty");
    platform::ProcessOptions options;
    options.working_dir = platform::path_to_utf8(game_dir);
    options.std_out = platform::Output::pipe;
    // Standard error goes into the same pipe, so the two streams arrive interleaved in the order
    // written.
    options.std_err = platform::ErrorOutput::to_output;
    options.std_in = platform::Input::inherit;
    options.no_window = true;
    // For {"java", "-Xmx2G", "Main"}, "java" is started with the other two entries as its
    // arguments.
    return platform::Process::start(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
}

namespace {

// A folder holding more entries than this is not looked through further.
constexpr std::size_t kMostCrashReports = 10000;

}  // namespace

CrashReportWatch::CrashReportWatch(const std::filesystem::path& game_dir)
    : folder_(game_dir / "crash-reports"), before_(snapshot(folder_)) {}

CrashReportWatch::Snapshot CrashReportWatch::snapshot(const std::filesystem::path& folder) {
    Snapshot files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // An iteration error ends the listing quietly, so a partial snapshot is returned instead of an
    // exception.
    for (; !ec && it != end && files.size() < kMostCrashReports; it.increment(ec)) {
        std::error_code entry_error;
        // An entry whose type or time cannot be read is skipped rather than failing the whole
        // listing.
        if (!it->is_regular_file(entry_error))
            continue;
        std::filesystem::file_time_type written = it->last_write_time(entry_error);
        if (!entry_error)
            files.emplace(it->path().filename(), written);
    }
    return files;
}

std::optional<std::filesystem::path> CrashReportWatch::written_since() const {
    std::optional<std::filesystem::path> newest;
    std::filesystem::file_time_type newest_time{};
    for (const auto& [name, written] : snapshot(folder_)) {
        auto before = before_.find(name);
        // Only a name seen before with the same write time counts as old; new names and rewritten
        // files are candidates.
        if (before != before_.end() && before->second == written)
            continue;
        // The strict comparison keeps the first file in name order on equal times; reports at
        // times 5 and 9 yield the one at 9.
        if (!newest || written > newest_time) {
            newest = folder_ / name;
            newest_time = written;
        }
    }
    return newest;
}

}  // namespace norvane::engine
