// The test game: two tiny jars built from tests/support/test_game with the machine's JDK. The
// client (main class net.minecraft.client.main.Main) stands in for a release's client jar, the
// loader (net.fabricmc.loader.impl.launch.knot.KnotClient) for the Fabric loader library. Both
// print what they were started with and then behave as system properties ask (see
// test_game/Report.java): more lines, CR LF line ends, a blank line, bytes that are not UTF-8,
// a line on standard error, a pause, an exit code.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/game_mirror.h"

namespace norvane::test {

std::filesystem::path test_game_client_jar();
std::filesystem::path test_game_loader_jar();

// A file's bytes; throws std::runtime_error when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& file);

// The machine's JVM: "java" from the PATH with every link resolved.
std::filesystem::path machine_java();

// What the test game printed.
struct GameReport {
    std::string main_class;
    std::vector<std::string> args;
    std::vector<std::string> jvm;  // the JVM's own arguments (options before the main class)
    std::string classpath;
    std::string library_path;
    std::string cwd;
    bool client_present = false;  // the client's main class could be loaded
    bool complete = false;        // the report's "end" line arrived
    std::vector<std::string> after_end;
};

// Reads the report from the game's output (LF or CR LF line ends).
GameReport parse_game_report(std::string_view output);

// Mirror options under which the given fixture versions' client jars are the test game client.
GameMirrorOptions test_game_mirror_options(std::vector<std::string> versions = {"1.20.1", "1.8.9"});

}  // namespace norvane::test
