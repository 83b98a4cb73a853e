/*
 * Turns the words after the program name into an Arguments record, throwing UsageError with the
 * reason for anything it cannot place. The command is checked against the five known ones first.
 * Install, command and launch then take the release id from the second word. Every later word is
 * read as an option, and some options consume the word after them as their value.
 */
#include "cli/arguments.h"

#include <algorithm>

namespace norvane::cli {

const char* const kUsage =
    "usage:\n"
    "  norvaneclient-cli releases                    the game's releases, newest first\n"
    "  norvaneclient-cli fabric-loader               the newest stable Fabric loader\n"
    "  norvaneclient-cli install <release> [--fabric] [--loader <version>] [--runtime]\n"
    "                                                [--game-dir <folder>]\n"
    "  norvaneclient-cli command <release> [options] the launch command, one element a line\n"
    "  norvaneclient-cli launch <release> [options]  installs what is missing and starts the\n"
    "                                                game, its output on this terminal\n"
    "\n"
    "options:\n"
    "  --fabric              the release's Fabric profile (newest stable loader; launch\n"
    "                        and command without a network: the newest installed one)\n"
    "  --loader <version>    this Fabric loader (implies --fabric)\n"
    "  --runtime             install: also the Java runtime the release asks for\n"
    "  --game-dir <folder>   the game folder (default: the launcher's)\n"
    "  --username <name>     the player's name (default: Player)\n"
    "  --uuid <uuid>         the player's UUID (default: none)\n"
    "  --java <path>         the Java executable (default: the release's Mojang runtime,\n"
    "                        installed in the game folder when missing)\n"
    "  --jvm-arg <argument>  one more argument for the JVM (repeatable)\n"
    "\n"
    "An online session's access token is read from the environment variable\n"
    "NORVANE_ACCESS_TOKEN, never from the command line (other users can read command lines).\n"
    "NORVANE_ENDPOINTS points the program at other servers (see README.md).\n";

namespace {

// The same test also decides which commands accept options at all, so releases and fabric-loader
// take none.
bool takes_version(const std::string& command) {
    return command == "install" || command == "command" || command == "launch";
}

}  // namespace

Arguments parse_arguments(const std::vector<std::string>& args) {
    if (args.empty())
        throw UsageError("no command given");
    Arguments parsed;
    parsed.command = args[0];
    const std::vector<std::string> commands = {"releases", "fabric-loader", "install", "command",
                                               "launch"};
    if (std::find(commands.begin(), commands.end(), parsed.command) == commands.end())
        throw UsageError("unknown command \"" + parsed.command + "\"");
    std::size_t i = 1;
    if (takes_version(parsed.command)) {
        // A second word starting with "--" is taken as a misplaced option, so "install --fabric"
        // fails here rather than installing a release named "--fabric".
        if (args.size() < 2 || args[1].starts_with("--"))
            throw UsageError(parsed.command + ": which release?");
        parsed.version = args[1];
        i = 2;
    }
    // Moves the shared index onto the value, so the loop's own ++i then steps past it. With args
    // {install, 1.20, --loader}, i is 2 and i + 1 equals the size 3, so it throws instead of
    // reading past the end.
    auto value = [&](const std::string& option) -> const std::string& {
        if (i + 1 >= args.size())
            throw UsageError(option + " needs a value");
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Only a command that takes no release reaches this with words left over, e.g. "releases
        // extra".
        if (!takes_version(parsed.command))
            throw UsageError(parsed.command + " takes no options");
        if (option == "--fabric") {
            parsed.fabric = true;
        } else if (option == "--loader") {
            parsed.loader = value(option);
            parsed.fabric = true;
        } else if (option == "--runtime" && parsed.command == "install") {
            parsed.runtime = true;
        } else if (option == "--game-dir") {
            parsed.game_dir = value(option);
        } else if (option == "--username" && parsed.command != "install") {
            parsed.username = value(option);
        } else if (option == "--uuid" && parsed.command != "install") {
            parsed.uuid = value(option);
        } else if (option == "--java" && parsed.command != "install") {
            parsed.java = value(option);
        } else if (option == "--jvm-arg" && parsed.command != "install") {
            // Each occurrence appends in command-line order; the other options, given twice, keep
            // the last value.
            parsed.jvm_arguments.push_back(value(option));
        } else {
            throw UsageError("unknown option \"" + option + "\" for " + parsed.command);
        }
    }
    return parsed;
}

}  // namespace norvane::cli
