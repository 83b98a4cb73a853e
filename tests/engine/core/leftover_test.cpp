// The leftover-game check: what the two process-list probes print and when it counts as a
// game still running; and the text rules it shares with the game's output.
#include "engine/leftover.h"
#include "engine/text.h"

#include <gtest/gtest.h>

#include <map>

#include "probe_output.h"

namespace norvane::engine {
namespace {

using Strings = std::vector<std::string>;
using testing::utf16le;

// The exact arguments expected for the first probe, which every case asks first. It requests both
// the command line and the process id of processes whose name starts with java.
const Strings kWmicArgs = {"process", "where", "name like 'java%'", "get", "processid,commandline"};
// The fallback probe. It returns only command lines, one per line.
const Strings kPowerShellArgs = {
    "-NoProfile", "-Command",
    "Get-CimInstance Win32_Process -Filter \"Name like 'java%'\" | Select-Object -ExpandProperty "
    "CommandLine"};

// Scripted tools: each program's output, or nothing for a tool that failed.
struct Tools {
    // The scripted answer for each program. at() throws for a program with no entry, and nullopt
    // plays a tool that failed.
    std::map<std::string, std::optional<std::string>> output;
    // Every call is recorded in order, so the test can check that wmic comes first and PowerShell
    // only as a fallback.
    std::vector<std::pair<std::string, Strings>> calls;

    ProbeRunner runner() {
        // The lambda captures this, so each Tools object must outlive the runner it returns. In
        // these tests both live in the same scope.
        return [this](const std::string& program, const Strings& args) {
            calls.emplace_back(program, args);
            return output.at(program);
        };
    }
};

TEST(LeftoverCheck, ProbeRules) {
    const std::string folder = "C:\\Users\\Alex\\AppData\\Roaming\\NorvaneLauncher\\.minecraft";
    // The header line alone matches nothing. The "nothing found" case uses it to show that a wmic
    // answer with no match still leads to PowerShell.
    const std::string header =
        "CommandLine                                       ProcessId  \r\r\n";
    struct Case {
        const char* label;
        std::optional<std::string> wmic;
        std::optional<std::string> powershell;
        bool running;
        bool asks_powershell;
    };
    // A wmic line counts only when it names java and either the game folder, compared without
    // regard to case, or minecraft. A PowerShell line needs no java, so "MineCraft-Server" counts.
    // PowerShell is asked whenever wmic fails or finds nothing. Invalid bytes are dropped before
    // matching, which joins "mine\xffcraft" into "minecraft".
    const std::vector<Case> cases = {
        {"wmic: java started from the game folder, folder case ignored",
         header + "\"C:\\Java\\bin\\javaw.exe\" -Xmx4G --gameDir "
                  "c:\\users\\alex\\appdata\\roaming\\norvanelauncher\\.minecraft  4242  \r\r\n",
         "", true, false},
        {"wmic: another Minecraft's java",
         header + "JAVAW.EXE -cp net.minecraft.client.main.Main 7\r\n", "", true, false},
        {"wmic: a line naming the folder but not java does not count", header + folder + " 1\r\n",
         "", false, true},
        {"wmic: java of something else", header + "java -jar server-tools.jar 9\r\n", "", false,
         true},
        {"wmic: UTF-16 output as it writes into pipes",
         utf16le(header + "javaw.exe net.minecraft.client.main.Main 12\r\n"), std::nullopt, true,
         false},
        {"wmic: bytes that are not UTF-8 are dropped",
         header + "javaw.exe mine\xff"
                  "craft 5\n",
         "", true, false},
        {"wmic fails: PowerShell decides on the folder", std::nullopt,
         "C:\\Java\\bin\\javaw.exe --gameDir " + folder + "\r\n", true, true},
        {"PowerShell lines need no java", "", "C:\\Games\\MineCraft-Server\\run.exe\n", true, true},
        {"nothing found", header, "C:\\Java\\bin\\java.exe -jar ide.jar\n", false, true},
        {"both tools fail", std::nullopt, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        Tools tools;
        tools.output = {{"wmic", c.wmic}, {"powershell", c.powershell}};
        EXPECT_EQ(is_minecraft_running(folder, tools.runner()), c.running) << c.label;
        ASSERT_FALSE(tools.calls.empty()) << c.label;
        EXPECT_EQ(tools.calls[0], std::make_pair(std::string("wmic"), kWmicArgs)) << c.label;
        // Exactly one call when wmic settles the answer, and two otherwise.
        ASSERT_EQ(tools.calls.size(), c.asks_powershell ? 2u : 1u) << c.label;
        if (c.asks_powershell) {
            EXPECT_EQ(tools.calls[1], std::make_pair(std::string("powershell"), kPowerShellArgs))
                << c.label;
        }
    }
}

TEST(LeftoverCheck, FolderComparedInLowerCaseBeyondAscii) {
    Tools tools;
    // The folder is given in upper case with umlauts, while the output is in lower case. The match
    // needs lower-casing beyond ASCII, so "Ü" must become "ü". The PowerShell entry is never
    // reached.
    tools.output = {{"wmic", "javaw.exe --gameDir d:\\spiele\\überwelt-ägäis\\spiel 3\n"},
                    {"powershell", ""}};
    EXPECT_TRUE(is_minecraft_running("D:\\SPIELE\\ÜBERWELT-ÄGÄIS\\Spiel", tools.runner()));
}

TEST(LeftoverCheck, RealProbes) {
#ifdef _WIN32
    // No Java runs in the test prefix: whatever the tools answer (or when they are missing),
    // nothing counts as a game.
    EXPECT_FALSE(is_minecraft_running("C:\\norvane-test-game-folder-that-no-process-names"));
#else
    // Other systems do not wait for leftovers.
    EXPECT_FALSE(is_minecraft_running("/tmp/.minecraft"));
#endif
    // A tool that does not exist counts as a failed probe.
    EXPECT_EQ(run_probe_tool("norvane-no-such-tool", {}), std::nullopt);
}

// Each invalid sequence is removed as a whole, and valid multi-byte characters stay. A cut-off
// three-byte sequence, an overlong form, a surrogate and a value above the Unicode range all
// vanish. The spaces around them stay, which leaves doubled spaces.
TEST(TextRules, DecodingTrimmingLines) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"plain", "plain"},
             {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae",
              "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae"},
             {"bad \xff\xfe utf8", "bad  utf8"},
             {"lone \x80 continuation", "lone  continuation"},
             {"cut \xe2\x9c", "cut "},
             {"cut \xe2\x9c in the middle", "cut  in the middle"},
             {"overlong \xc0\xaf", "overlong "},
             {"surrogate \xed\xa0\x80", "surrogate "},
             {"beyond \xf4\x90\x80\x80", "beyond "},
         }) {
        EXPECT_EQ(drop_invalid_utf8(c.bytes), c.text) << c.bytes;
    }
    // trim_white removes spaces, tabs, CR and LF from both ends. A text made only of line ends
    // becomes empty.
    EXPECT_EQ(trim_white(" \t[main] line\r\n"), "[main] line");
    EXPECT_EQ(trim_white("\r\n"), "");
    // CR LF, a lone CR and LF each end one line. An empty line in the middle is kept, and a final
    // line end adds no empty line.
    EXPECT_EQ(split_lines("a\r\nb\rc\n\nd"), (Strings{"a", "b", "c", "", "d"}));
    EXPECT_EQ(split_lines("a\n"), (Strings{"a"}));
    // Lower-casing covers Greek, Cyrillic and Latin letters beyond ASCII, and "İ" becomes a plain
    // "i".
    EXPECT_EQ(lower_text("JAVAW.EXE Ω Ж İ Ÿ Ł"), "javaw.exe ω ж i ÿ ł");
    // The leading byte-order mark is dropped, and a UTF-16 surrogate pair is joined into one
    // four-byte UTF-8 character. The explicit length of 8 is needed because the bytes contain
    // NULs, which would otherwise end the string.
    EXPECT_EQ(utf16le_to_utf8(std::string("\xff\xfe"
                                          "A\0\x3d\xd8\x00\xde",
                                          8)),
              "A\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace norvane::engine
