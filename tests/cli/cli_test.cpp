// norvaneclient-cli against the loopback mirrors of Mojang's and Fabric's services: the release
// list, install and launch of 1.20.1 with Fabric (and its launch again without a network) and of
// 1.8.9 from an empty game folder with the runtime from the mirror, the launch command, and the
// progress line on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process.h"
#include "support/fabric_mirror.h"
#include "support/runtime_mirror.h"
#include "support/test_game.h"

namespace norvane::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A game folder of its own, removed afterwards.
class GameFolder {
  public:
    // The folder name joins the process id and the running test's name, so tests of one process
    // and test processes running side by side each get their own folder. It must be built while a
    // test runs, since it asks gtest for the current test.
    GameFolder()
        : path_(fs::temp_directory_path() /
                ("norvane-cli-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // Anything an earlier run left under the same name is removed first, so each test starts
        // from a folder that does not exist.
        fs::remove_all(path_);
    }
    // Removal at destruction also runs when an ASSERT ends the test early, because the fixture
    // that owns this folder is destroyed after the test body returns.
    ~GameFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The mirrors of every service the CLI talks to, its address table in NORVANE_ENDPOINTS.
class Cli : public ::testing::Test {
  protected:
    // The mirror serves both game versions the tests use, and then gets the Fabric and Java
    // runtime routes. mirror_ is declared before game_, so it is built first and destroyed last.
    Cli() : mirror_(test::test_game_mirror_options({"1.20.1", "1.8.9"})) {
        test::serve_fabric(mirror_);
        test::serve_java_runtime(mirror_);
        // The CLI child inherits this environment, so every later run talks to the mirror. The
        // overwrite flag 1 replaces a value that a test changed earlier in this process.
        setenv("NORVANE_ENDPOINTS", mirror_.endpoints_json().c_str(), 1);
        // Cleared so that a token from the surrounding environment or from an earlier test never
        // reaches a command; the Fabric launch test sets it again on purpose.
        unsetenv("NORVANE_ACCESS_TOKEN");
    }

    // Runs the CLI with standard output and error captured apart.
    platform::Captured cli(const Strings& args) {
        platform::ProcessOptions options;
        options.std_out = platform::Output::pipe;
        options.std_err = platform::ErrorOutput::pipe;
        // Standard input is the null device, so a CLI that tried to read input would see its end
        // rather than wait on the test.
        options.std_in = platform::Input::null;
        // communicate() gives the exit code and both captured streams as exit_code, out and err.
        return platform::Process::start(NORVANE_CLI, args, options).communicate();
    }

    test::GameMirror mirror_;
    GameFolder game_;
};

// Splits on '\n' with no trailing empty element. For "a\nb\n" the loop yields "a" and "b", then
// stops when start reaches 4, the size. "a\n\nb" keeps the empty middle line, and an empty text
// gives no lines. Carriage returns stay in the lines.
Strings lines(const std::string& text) {
    Strings result;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        result.push_back(text.substr(start, end - start));
    }
    return result;
}

TEST_F(Cli, ReleasesAndFabricLoader) {
    platform::Captured releases = cli({"releases"});
    EXPECT_EQ(releases.exit_code, 0);
    Strings ids = lines(releases.out);
    // The whole list reaches standard output, one id per line; the count and both ends are checked
    // against what the mirror serves.
    ASSERT_EQ(ids.size(), 102u);
    EXPECT_EQ(ids.front(), "26.2");
    EXPECT_EQ(ids.back(), "1.0");

    platform::Captured loader = cli({"fabric-loader"});
    EXPECT_EQ(loader.exit_code, 0);
    EXPECT_EQ(loader.out, "0.19.3\n");

    // Unreachable services: the fixed answers on standard output, the messages beside it.
    setenv("NORVANE_ENDPOINTS", R"({"mojang_meta": "http://127.0.0.1:1",
                                    "fabric_meta": "http://127.0.0.1:1"})",
           1);
    // With both services unreachable the exit code is still 0. Standard output holds only a fixed
    // list, and the error message goes to standard error alone.
    releases = cli({"releases"});
    EXPECT_EQ(releases.exit_code, 0);
    EXPECT_EQ(releases.out, "1.20.4\n1.20.1\n1.19.4\n1.18.2\n1.16.5\n1.12.2\n1.8.9\n");
    EXPECT_TRUE(releases.err.starts_with("Error fetching version list: ")) << releases.err;
    loader = cli({"fabric-loader"});
    // The fallback loader version differs from the mirror's 0.19.3, which shows that this answer
    // did not come from the mirror.
    EXPECT_EQ(loader.out, "0.15.11\n");
    EXPECT_TRUE(loader.err.starts_with("Error fetching Fabric loader version: ")) << loader.err;
}

TEST_F(Cli, InstallFabricWithItsRuntimeThenPrintTheCommandAndLaunch) {
    const std::string dir = game_.path().string();
    platform::Captured install =
        cli({"install", "1.20.1", "--fabric", "--runtime", "--game-dir", dir});
    ASSERT_EQ(install.exit_code, 0) << install.err;
    // Not a terminal: plain status lines, no redrawn line.
    EXPECT_EQ(install.err.find('\r'), std::string::npos);
    // The Fabric status may be on any line, but the runtime status must be the last one.
    Strings statuses = lines(install.err);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Installed fabric-loader-0.19.3-1.20.1"),
              statuses.end())
        << install.err;
    EXPECT_EQ(statuses.back(), "Installed Java runtime java-runtime-gamma 17.0.15");

    // Set only from here on, so finding this value after --accessToken proves that the CLI reads
    // the token from the environment.
    setenv("NORVANE_ACCESS_TOKEN", "token-from-the-environment", 1);
    // Both runs share every argument up to -Xmx300M. The launch also passes -Dnorvane.test.exit=4,
    // and the test expects exit code 4 from it, so a code of 4 shows that the game ran and that
    // its code came back through the CLI.
    auto print_command = [&] {
        return cli({"command", "1.20.1", "--fabric", "--game-dir", dir, "--username", "Alex",
                    "--jvm-arg", "-Xmx300M"});
    };
    auto play = [&] {
        return cli({"launch", "1.20.1", "--fabric", "--game-dir", dir, "--username", "Alex",
                    "--jvm-arg", "-Xmx300M", "--jvm-arg", "-Dnorvane.test.exit=4"});
    };
    platform::Captured command = print_command();
    ASSERT_EQ(command.exit_code, 0) << command.err;
    Strings elements = lines(command.out);
    // The runtime is installed under runtime/<component>/linux/<component>/bin/java inside the
    // game folder. The command must start with that java as an absolute path.
    fs::path java = game_.path() / "runtime/java-runtime-gamma/linux/java-runtime-gamma/bin/java";
    EXPECT_EQ(fs::path(elements.front()), fs::absolute(java));
    auto token = std::find(elements.begin(), elements.end(), "--accessToken");
    ASSERT_NE(token, elements.end());
    EXPECT_EQ(*(token + 1), "token-from-the-environment");
    EXPECT_NE(std::find(elements.begin(), elements.end(), "msa"), elements.end());

    platform::Captured launch = play();
    EXPECT_EQ(launch.exit_code, 4) << launch.err;
    // The game's report is read from the launch's standard output. ASSERT on complete stops the
    // test before it compares the fields of a report that was cut short.
    test::GameReport report = test::parse_game_report(launch.out);
    ASSERT_TRUE(report.complete) << launch.out << launch.err;
    EXPECT_EQ(report.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_TRUE(report.client_present);
    // The game's arguments must equal everything after the main class in the printed command. The
    // extra exit property sits before the main class, so it does not change this comparison.
    auto main = std::find(elements.begin(), elements.end(), report.main_class);
    ASSERT_NE(main, elements.end());
    EXPECT_EQ(report.args, Strings(main + 1, elements.end()));
    // Both sides are canonicalized, so a temporary folder reached through a symbolic link still
    // compares equal.
    EXPECT_EQ(fs::canonical(report.cwd), fs::canonical(game_.path()));

    // Without a network (every service refusing its connections), the installed loader and
    // runtime start the same game, and the command is the same.
    mirror_.server().set_reach(test::Reach::refusing);
    // The message is matched from its closing parenthesis on, because the reason inside the
    // parentheses depends on the connection error.
    const std::string using_installed =
        "). Using the installed Fabric loader 0.19.3 for Minecraft 1.20.1.";
    platform::Captured offline_command = print_command();
    ASSERT_EQ(offline_command.exit_code, 0) << offline_command.err;
    // The offline command must match the online one line for line.
    EXPECT_EQ(lines(offline_command.out), elements);
    platform::Captured offline = play();
    EXPECT_EQ(offline.exit_code, 4) << offline.err;
    test::GameReport offline_report = test::parse_game_report(offline.out);
    ASSERT_TRUE(offline_report.complete) << offline.out << offline.err;
    EXPECT_EQ(offline_report.main_class, report.main_class);
    EXPECT_EQ(offline_report.args, report.args);
    // Both offline runs, the printed command and the launch, must warn and then fall back to the
    // installed loader.
    for (const platform::Captured* run : {&offline_command, &offline}) {
        EXPECT_NE(run->err.find("[System] Fabric's game versions are unavailable ("),
                  std::string::npos)
            << run->err;
        EXPECT_NE(run->err.find(using_installed + "\n"), std::string::npos) << run->err;
    }
    // Only the launch prints the line that says it is starting the version.
    EXPECT_NE(offline.err.find("[System] Starting fabric-loader-0.19.3-1.20.1 with "),
              std::string::npos)
        << offline.err;
}

TEST_F(Cli, Launch189FromAnEmptyGameFolder) {
    // A first launch into an empty folder must install 1.8.9 and resolve a runtime by itself, with
    // no install step before it.
    platform::Captured launch =
        cli({"launch", "1.8.9", "--game-dir", game_.path().string(), "--username", "Steve"});
    EXPECT_EQ(launch.exit_code, 0) << launch.err;
    test::GameReport report = test::parse_game_report(launch.out);
    ASSERT_TRUE(report.complete) << launch.out << launch.err;
    EXPECT_EQ(report.main_class, "net.minecraft.client.main.Main");
    // The natives folder is expected under versions/1.8.9 inside the canonical game folder.
    EXPECT_EQ(fs::path(report.library_path),
              fs::canonical(game_.path()) / "versions/1.8.9/natives");
    EXPECT_NE(launch.err.find("[System] Mojang runtime resolved: "), std::string::npos)
        << launch.err;
    auto user = std::find(report.args.begin(), report.args.end(), "--username");
    ASSERT_NE(user, report.args.end());
    EXPECT_EQ(*(user + 1), "Steve");
}

TEST_F(Cli, LaunchOnATerminalShowsAProgressLine) {
    int master = -1;
    std::string dir = game_.path().string();
    // forkpty gives the child a pseudo-terminal as its standard streams, so the CLI sees a
    // terminal and draws its redrawn line. Its standard output and standard error both arrive
    // mixed on master.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(NORVANE_CLI, NORVANE_CLI, "launch", "1.8.9", "--game-dir", dir.c_str(), nullptr);
        // If exec fails, _exit leaves at once with 127, so the forked copy never runs the test's
        // cleanup.
        _exit(127);
    }
    std::string output;
    char buffer[4096];
    // The loop reads until read returns 0 or -1. On Linux the master side returns an error once
    // the child's side is closed, and that ends the loop.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(master);
    int status = 0;
    // The child is reaped only after its output has been drained, so it never blocks on a full
    // terminal buffer.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // One line redrawn in place: the status with a bar that ends full, then the last status;
    // the same for the Java runtime; log lines and the game's output on lines of their own.
    EXPECT_NE(output.find("\rDownloading files of 1.8.9"), std::string::npos) << output;
    // A bar made only of '#' with equal counts shows that the redrawn line reached the full total.
    EXPECT_NE(output.find("[########################] 757/757"), std::string::npos) << output;
    EXPECT_NE(output.find("\rInstalled 1.8.9"), std::string::npos) << output;
    EXPECT_NE(output.find("\rDownloading Java runtime jre-legacy..."), std::string::npos) << output;
    for (const char* line :
         {"[System] Mojang runtime resolved: ", "main=net.minecraft.client.main.Main"}) {
        // Each log line must come straight after a line feed, never after the redrawn line's '\r'
        // or its bar. The index at - 1 relies on the progress output that comes before these
        // lines.
        std::size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << output;
        EXPECT_EQ(output[at - 1], '\n') << line << "\n" << output;
    }
}

// Whether the text holds a control character other than the line feed.
bool has_raw_control(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Casting to unsigned char keeps UTF-8 bytes from 0x80 up out of the count. Bytes below
        // 0x20 other than '\n', and 0x7f, count, so a bare '\r' fails the check.
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\n') || byte == 0x7f;
    });
}

TEST_F(Cli, ControlCharactersFromTheServicesArePrintedEscaped) {
    // The length 16 is given because the text holds a NUL byte, where the constructor taking a C
    // string would stop.
    const std::string hostile("\x1b]0;owned\x07\r\0\x1b[2J", 16);
    // Each control byte is written as \xNN in lower-case hex, except '\r', which is written \r;
    // printable bytes are left as they are.
    const std::string escaped = "\\x1b]0;owned\\x07\\r\\x00\\x1b[2J";
    // The routes below replace the mirror's own routes and capture manifest by reference, so the
    // manifest must live until the test ends.
    nlohmann::ordered_json manifest = mirror_.manifest();
    for (auto& entry : manifest["versions"]) {
        if (entry["id"] == "26.2")
            entry["id"] = "26.2" + hostile;
    }
    mirror_.server().route("GET", "/meta/mc/game/version_manifest_v2.json", [&](const auto&) {
        return test::HttpResponse::json(200, manifest.dump());
    });
    mirror_.server().route("GET", "/fabric-meta/v2/versions/loader", [&](const auto&) {
        nlohmann::json loaders = {{{"version", "0.15" + hostile}, {"stable", true}}};
        return test::HttpResponse::json(200, loaders.dump());
    });

    platform::Captured releases = cli({"releases"});
    EXPECT_EQ(lines(releases.out).front(), "26.2" + escaped);
    platform::Captured loader = cli({"fabric-loader"});
    EXPECT_EQ(loader.out, "0.15" + escaped + "\n");
    // The service's loader is refused as a folder name, and echoed escaped.
    platform::Captured install =
        cli({"install", "1.20.1", "--fabric", "--game-dir", game_.path().string()});
    // A refused value from a service exits with 1, while the usage errors below exit with 2.
    EXPECT_EQ(install.exit_code, 1);
    EXPECT_TRUE(install.err.ends_with("norvaneclient-cli: Fabric version id \"fabric-loader-0.15" +
                                      escaped +
                                      "-1.20.1\" is refused: it is not a plain file name\n"))
        << install.err;
    // Neither stream of any of the three runs may hold a raw control byte.
    for (const platform::Captured* run : {&releases, &loader, &install}) {
        EXPECT_FALSE(has_raw_control(run->out)) << run->out;
        EXPECT_FALSE(has_raw_control(run->err)) << run->err;
    }
}

TEST_F(Cli, UsageErrors) {
    // Each list is malformed: no command, an unknown command, a missing version, a flag the
    // command refuses, or a flag without its value. Each must exit with 2 and print a usage text.
    for (const Strings& args :
         {Strings{}, Strings{"play"}, Strings{"install"}, Strings{"install", "--fabric"},
          Strings{"releases", "--fabric"}, Strings{"launch", "1.20.1", "--token", "x"},
          Strings{"install", "1.20.1", "--java", "/usr/bin/java"},
          Strings{"launch", "1.20.1", "--game-dir"}}) {
        platform::Captured run = cli(args);
        EXPECT_EQ(run.exit_code, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
    // A well-formed command for a version that was never installed exits with 1 and prints one
    // line that names the version.
    platform::Captured missing =
        cli({"command", "1.12.2", "--game-dir", game_.path().string(), "--java", "java"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "norvaneclient-cli: Version 1.12.2 is not installed\n");
}

}  // namespace
}  // namespace norvane::cli
