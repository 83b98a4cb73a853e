// Copies of the test child program (tests/platform/child) that stand in for the tools the
// engine starts (java, wmic, powershell): each records how it was started in "<name>.seen"
// beside itself, answers with "<name>.reply" and ends with the code in "<name>.exit".
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/safe_path.h"
#include "support/temp_dir.h"

namespace norvane::engine::testing {

// How one copy was started, once per start: its command line, its console state
// ("window=W console=C hidden=H" on Windows, "posix" elsewhere) and its working folder.
struct ToolStart {
    std::string command_line;
    std::string console;
    std::string working_dir;
};

class ToolFolder : public test::TempDir {
  public:
    ToolFolder() : TempDir("norvane-tools") {}

    // Puts a copy named `name` (".exe" added on Windows) in the folder; returns its path.
    std::filesystem::path add(const std::string& name, const std::string& reply = "",
                              int exit_code = 0) const {
#ifdef _WIN32
        std::filesystem::path file = path() / (name + ".exe");
#else
        std::filesystem::path file = path() / name;
#endif
        std::filesystem::copy_file(utf8_path(NORVANE_TEST_CHILD), file);
        std::ofstream(path() / (name + ".reply"), std::ios::binary) << reply;
        std::ofstream(path() / (name + ".exit"), std::ios::binary) << exit_code;
        return file;
    }

    // Every start of the copy `name` so far.
    std::vector<ToolStart> starts(const std::string& name) const {
        std::ifstream in(path() / (name + ".seen"), std::ios::binary);
        std::vector<ToolStart> starts;
        ToolStart start;
        while (std::getline(in, start.command_line) && std::getline(in, start.console) &&
               std::getline(in, start.working_dir))
            starts.push_back(start);
        return starts;
    }
};

}  // namespace norvane::engine::testing
