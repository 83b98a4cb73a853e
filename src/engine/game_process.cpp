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
    if (command.empty())
        throw platform::ProcessError("Cannot start the game: the launch command is empty");
    platform::ProcessOptions options;
    options.working_dir = platform::path_to_utf8(game_dir);
    options.std_out = platform::Output::pipe;
    options.std_err = platform::ErrorOutput::to_output;
    options.std_in = platform::Input::inherit;
    options.no_window = true;
    return platform::Process::start(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
}

}  // namespace norvane::engine
