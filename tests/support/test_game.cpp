/*
 * Helpers for tests that start the test game: jar paths fixed at build time, whole-file reads, a
 * search for java on the PATH, a parser for the key=value report the game prints, and mirror
 * options that serve the test client jar for fixture releases. The parser reads lines in order and
 * stops reading keys at the "end" line.
 */
#include "support/test_game.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace norvane::test {
namespace fs = std::filesystem;

fs::path test_game_client_jar() {
    return NORVANE_TEST_GAME_CLIENT_JAR;
}

fs::path test_game_loader_jar() {
    return NORVANE_TEST_GAME_LOADER_JAR;
}

std::string read_file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path machine_java() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // PATH entries are split on ':' only. An empty entry gives a bare "java" whose parent is
    // empty, and that candidate is skipped. So "/a::/usr/bin" tries /a/java and then
    // /usr/bin/java.
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
        end = dirs.find(':', start);
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / "java";
        std::error_code ec;
        if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, ec))
            return fs::canonical(candidate);
    }
    throw std::runtime_error("No java on the PATH: the tests need the JDK");
}

GameReport parse_game_report(std::string_view output) {
    GameReport report;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        std::string_view line = output.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? output.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only the first '=' splits: "arg=a=b" gives key "arg" and value "a=b". A line without '='
        // is all key with an empty value, so among such lines only "end" has a meaning.
        std::size_t equals = line.find('=');
        std::string_view key = line.substr(0, equals);
        std::string value(equals == std::string_view::npos ? "" : line.substr(equals + 1));
        // Once "end" has been seen, each later line, blank ones included, is kept raw. Before
        // that, "arg" and "jvm" collect in order, other known keys keep their last value, and
        // unknown keys are dropped.
        if (report.complete) {
            report.after_end.emplace_back(line);
        } else if (line == "end") {
            report.complete = true;
        } else if (key == "main") {
            report.main_class = value;
        } else if (key == "arg") {
            report.args.push_back(value);
        } else if (key == "jvm") {
            report.jvm.push_back(value);
        } else if (key == "classpath") {
            report.classpath = value;
        } else if (key == "library_path") {
            report.library_path = value;
        } else if (key == "cwd") {
            report.cwd = value;
        } else if (key == "client") {
            report.client_present = value == "yes";
        }
    }
    return report;
}

GameMirrorOptions test_game_mirror_options(std::vector<std::string> versions) {
    GameMirrorOptions options;
    std::string client = read_file_bytes(test_game_client_jar());
    for (const std::string& id : versions) {
        std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/mojang/versions/" + id + ".json");
        nlohmann::json profile = nlohmann::json::parse(in);
        // Each fixture profile's client download address maps to the same test client bytes, which
        // are read once above. A repeated version writes the same entry again.
        options.contents[profile["downloads"]["client"]["url"].get<std::string>()] = client;
    }
    options.versions = std::move(versions);
    return options;
}

}  // namespace norvane::test
