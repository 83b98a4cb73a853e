// norvaneclient-cli: the launcher's engine from a terminal. Lists releases, installs a release
// (with Fabric and its Java runtime), prints its launch command, or installs what is missing
// and starts the game with its output on the terminal. Progress and messages go to standard
// error; standard output carries the answer (the list, the command) or the game's output.
// Everything the program itself prints has its control characters escaped: ids, versions
// and messages come from services and documents, and could otherwise retitle or clear the
// terminal or fake lines of their own.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include "platform/win/utf16.h"
#endif

#include "cli/arguments.h"
#include "cli/progress.h"
#include "config/config.h"
#include "config/endpoints.h"
#include "config/escape.h"
#include "engine/fabric.h"
#include "engine/installer.h"
#include "engine/launch_command.h"
#include "engine/minecraft_engine.h"
#include "engine/reachability.h"
#include "engine/runtime.h"
#include "engine/runtime_installer.h"
#include "engine/versions.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace norvane::cli {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> command_line(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i)
        args.push_back(platform::win::narrow(wide[i]));
    LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

fs::path game_folder(const Arguments& args) {
    if (!args.game_dir.empty())
        return platform::path_from_utf8(args.game_dir);
    return platform::path_from_utf8(config::get_default_minecraft_dir());
}

// One value of an answer on a line of its own.
void answer_line(std::ostream& answer, const std::string& value) {
    answer << config::escape_control_characters(value) << "\n";
}

// A message on standard error; its own line breaks stay, every other control character is
// escaped.
void log_line(const std::string& text) {
    std::string out;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        out += config::escape_control_characters(std::string_view(text).substr(start, end - start));
        out += '\n';
        start = end + 1;
    }
    std::cerr << out << std::flush;
}

// The loader of a Fabric request: the one asked for, else the newest stable one.
std::string loader_version(const Arguments& args) {
    return args.loader.empty() ? engine::get_latest_stable_fabric_loader() : args.loader;
}

// What a launch starts: an installed id, the Fabric loader to install it with (empty for the
// release without Fabric), and whether the Fabric service's support of the release is still to
// be asked before an install (a loader named with --loader).
struct Start {
    std::string id;
    std::string loader;
    bool ask_support = false;
};

// What `launch` and `command` start. With --fabric and no --loader, Fabric is decided as the
// launcher's PLAY decides it (engine::choose_fabric): the service's newest stable loader, or,
// when the service cannot answer, the newest installed loader, else the installed release
// without Fabric (a line says so). Throws when the service says Fabric lacks the release.
Start start_of(const Arguments& args, const fs::path& game, engine::Reachability& network) {
    if (!args.fabric)
        return {args.version, ""};
    if (!args.loader.empty())
        return {engine::fabric_version_id(args.loader, args.version), args.loader, true};
    engine::FabricChoice choice =
        engine::choose_fabric(args.version, game, config::endpoints(), network);
    if (!choice.note.empty())
        log_line(choice.note);
    if (choice.fabric)
        return {choice.launch_id, choice.loader};
    if (choice.note.empty())  // the service's answer
        throw std::runtime_error("Fabric does not support Minecraft " + args.version);
    return {choice.launch_id, ""};
}

// Installs the release, with the Fabric loader `loader` when it is not empty (after asking
// the Fabric service whether it supports the release when `ask_support`).
void install(const Arguments& args, const fs::path& game, const std::string& loader,
             bool ask_support) {
    ProgressLine progress(stderr, is_terminal(stderr));
    engine::CallbackRecord callback = progress.record();
    const bool fabric = !loader.empty();
    if (fabric && ask_support && !engine::is_fabric_supported(args.version))
        throw std::runtime_error("Fabric does not support Minecraft " + args.version);
    engine::InstallOptions options;  // one run: files are verified once
    options.verified = std::make_shared<engine::VerifiedFiles>();
    const config::Endpoints& endpoints = config::endpoints();
    engine::install_minecraft_version(args.version, game, callback, endpoints, options);
    if (fabric)
        engine::install_fabric(args.version, game, loader, callback, endpoints, options);
    if (args.runtime) {
        if (auto runtime = engine::get_required_runtime(args.version, game))
            engine::install_runtime(*runtime, game, callback, endpoints, options);
        else
            callback.status("Minecraft " + args.version + " names no Java runtime");
    }
}

bool installed(const fs::path& game, const std::string& id) {
    for (const auto& version : engine::get_installed_versions(game)) {
        if (version.id == id)
            return true;
    }
    return false;
}

// The Java runtime the release asks for, downloaded when missing (with the progress line),
// or "java" from the PATH.
std::string resolve_java(const Arguments& args, const fs::path& game,
                         engine::Reachability& network) {
    ProgressLine progress(stderr, is_terminal(stderr));
    auto log = [&progress](const std::string& line) {
        progress.finish();  // a log line never continues the redrawn line
        log_line(line);
    };
    return engine::get_automated_java_runtime(args.version, game, log, config::endpoints(), {},
                                              progress.record(), &network);
}

std::vector<std::string> launch_command(const Arguments& args, const fs::path& game,
                                        const std::string& id, engine::Reachability& network) {
    engine::LaunchOptions options;
    options.username = args.username;
    options.uuid = args.uuid;
    if (const char* token = std::getenv("NORVANE_ACCESS_TOKEN"))
        options.token = token;
    options.jvmArguments = args.jvm_arguments;
    options.executablePath = args.java;
    if (options.executablePath.empty())
        options.executablePath = resolve_java(args, game, network);
    engine::check_java_executable(options.executablePath);
    return engine::get_minecraft_command(id, game, options);
}

int exit_status(int code) {
    return code < 0 ? 128 - code : code;  // ended by a signal: as a shell reports it
}

int launch(const Arguments& args, const fs::path& game, engine::Reachability& network) {
    const Start start = start_of(args, game, network);
    if (!installed(game, start.id))
        install(args, game, start.loader, start.ask_support);
    std::vector<std::string> command = launch_command(args, game, start.id, network);
    log_line("[System] Starting " + start.id + " with " + command.front());
    platform::ProcessOptions options;
    options.working_dir = platform::path_to_utf8(game);
    options.no_window = true;  // its output comes here, not to a console window of its own
    platform::Process game_process = platform::Process::start(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
    return exit_status(game_process.wait());
}

// `answer` is standard output; std::cout itself goes to standard error, where the engine's
// own messages ("Error fetching version list: ...") then land.
int run(const Arguments& args, std::ostream& answer) {
    if (args.command == "releases") {
        for (const std::string& id : engine::get_minecraft_releases())
            answer_line(answer, id);
        return 0;
    }
    if (args.command == "fabric-loader") {
        answer_line(answer, engine::get_latest_stable_fabric_loader());
        return 0;
    }
    fs::path game = game_folder(args);
    fs::create_directories(game);
    if (args.command == "install") {
        install(args, game, args.fabric ? loader_version(args) : "", true);
        return 0;
    }
    engine::Reachability network;  // of this launch or command
    if (args.command == "command") {
        const Start start = start_of(args, game, network);
        for (const std::string& element : launch_command(args, game, start.id, network))
            answer_line(answer, element);
        return 0;
    }
    return launch(args, game, network);
}

}  // namespace
}  // namespace norvane::cli

int main(int argc, char** argv) {
    using namespace norvane::cli;
    Arguments args;
    try {
        args = parse_arguments(command_line(argc, argv));
    } catch (const UsageError& e) {
        log_line(std::string("norvaneclient-cli: ") + e.what() + "\n");
        std::cerr << kUsage;
        return 2;
    }
    std::ostream answer(std::cout.rdbuf());
    std::cout.rdbuf(std::cerr.rdbuf());
    try {
        int status = run(args, answer);
        answer.flush();
        return status;
    } catch (const std::exception& e) {
        answer.flush();
        log_line(std::string("norvaneclient-cli: ") + e.what());
        return 1;
    }
}
