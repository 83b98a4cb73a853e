// The leftover-game check on Windows with its real tools' stand-ins: copies of the test child
// named wmic.exe and powershell.exe come first on the search path, so the check's own runner
// starts them and they record the command lines they receive and how they were started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "../probe_output.h"
#include "../tool_copies.h"
#include "engine/leftover.h"

namespace norvane::engine {
namespace {

using ::testing::EndsWith;
using testing::ToolFolder;
using testing::utf16le;

// The tools' folder first on PATH for the test's length.
class ToolsFirstOnPath {
  public:
    explicit ToolsFirstOnPath(const ToolFolder& tools) {
        const char* path = std::getenv("PATH");
        old_ = path ? path : "";
        set(path_utf8(tools.path()) + ";" + old_);
    }
    ~ToolsFirstOnPath() { set(old_); }
    ToolsFirstOnPath(const ToolsFirstOnPath&) = delete;
    ToolsFirstOnPath& operator=(const ToolsFirstOnPath&) = delete;

  private:
    static void set(const std::string& value) { _putenv_s("PATH", value.c_str()); }
    std::string old_;
};

// As the tools receive them (the program name is always quoted): the PowerShell command is
// one argument whose inner quotes survive the command line's quoting.
const std::string kWmicLine =
    "\"wmic\" process where \"name like 'java%'\" get processid,commandline";
const std::string kPowerShellLine =
    "\"powershell\" -NoProfile -Command \"Get-CimInstance Win32_Process -Filter \\\"Name like "
    "'java%'\\\" | Select-Object -ExpandProperty CommandLine\"";

TEST(LeftoverProbesWindows, RealRunnerStartsTheToolsHiddenWithTheirCommandLines) {
    const std::string folder = "C:\\Games\\Norvane\\.minecraft";
    const std::string game = "\"C:\\Java\\bin\\javaw.exe\" --gameDir " + folder + "  4242\r\r\n";
    const std::string header = "CommandLine  ProcessId\r\r\n";
    struct Case {
        const char* label;
        std::string wmic_reply;
        int wmic_exit;
        std::string powershell_reply;
        bool running;
        bool asks_powershell;
    };
    const std::vector<Case> cases = {
        {"wmic finds the game (UTF-16, as it writes into pipes)", utf16le(header + game), 0, "",
         true, false},
        {"wmic fails: its output does not count, PowerShell finds the game", header + game, 1,
         folder + "\r\n", true, true},
        {"neither finds a game", header, 0, "C:\\Java\\bin\\java.exe -jar ide.jar\r\n", false,
         true},
    };
    for (const Case& c : cases) {
        ToolFolder tools;
        tools.add("wmic", c.wmic_reply, c.wmic_exit);
        tools.add("powershell", c.powershell_reply);
        ToolsFirstOnPath first(tools);
        EXPECT_EQ(is_minecraft_running(folder), c.running) << c.label;

        std::vector<testing::ToolStart> wmic = tools.starts("wmic");
        ASSERT_EQ(wmic.size(), 1u) << c.label;
        EXPECT_EQ(wmic[0].command_line, kWmicLine);
        EXPECT_THAT(wmic[0].console, EndsWith(" hidden=1")) << "wmic starts hidden";
        std::vector<testing::ToolStart> powershell = tools.starts("powershell");
        ASSERT_EQ(powershell.size(), c.asks_powershell ? 1u : 0u) << c.label;
        if (c.asks_powershell) {
            EXPECT_EQ(powershell[0].command_line, kPowerShellLine);
            EXPECT_THAT(powershell[0].console, EndsWith(" hidden=1")) << "PowerShell starts hidden";
        }
    }
}

}  // namespace
}  // namespace norvane::engine
