// norvaneclient-cli.exe under wine against the loopback mirrors: 1.20.1 with Fabric and its
// Java runtime installed from an empty game folder, every file verified; then launched with a
// stand-in java.exe (the test child playing java: it notes its command line, console and
// working folder, prints a few lines and ends), which receives exactly the command that
// "command" prints, in Windows form, started without a console window.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "../../engine/install_check.h"
#include "platform/process.h"
#include "support/fabric_mirror.h"
#include "support/runtime_mirror.h"
#include "support/test_game.h"

namespace norvane::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string utf8(std::wstring_view wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
    return text;
}

// A command line split as a Windows program's C runtime splits it.
Strings split_command_line(const std::string& line) {
    std::wstring wide(fs::path(fs::u8path(line)).wstring());
    int count = 0;
    wchar_t** parts = CommandLineToArgvW(wide.c_str(), &count);
    Strings result;
    for (int i = 0; i < count; ++i)
        result.push_back(utf8(parts[i]));
    LocalFree(parts);
    return result;
}

Strings lines(const std::string& text) {
    Strings result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.push_back(line);
        start = end + 1;
    }
    return result;
}

bool is_windows_path(const std::string& path) {
    return path.size() > 3 && path[1] == ':' && path[2] == '\\' &&
           path.find('/') == std::string::npos;
}

class WindowsCli : public ::testing::Test {
  protected:
    WindowsCli() : mirror_(test::test_game_mirror_options({"1.20.1"})) {
        test::serve_fabric(mirror_);
        runtime_ = test::serve_java_runtime(
            mirror_, {.components = {"java-runtime-gamma"}, .platform = "windows-x64"});
        _putenv_s("NORVANE_ENDPOINTS", mirror_.endpoints_json().c_str());
        _putenv_s("NORVANE_ACCESS_TOKEN", "");
    }

    // This build's CLI, or the one NORVANE_CLI_UNDER_TEST names (the package test points it at
    // the unzipped norvaneclient-cli.exe).
    platform::Captured cli(const Strings& args) {
        const char* other = std::getenv("NORVANE_CLI_UNDER_TEST");
        platform::ProcessOptions options;
        options.std_out = platform::Output::pipe;
        options.std_err = platform::ErrorOutput::pipe;
        options.std_in = platform::Input::null;
        return platform::Process::start(other ? other : NORVANE_CLI, args, options).communicate();
    }

    test::GameMirror mirror_;
    test::RuntimeMirror runtime_;
    engine::testing::TempFolder game_{"norvane-cli-windows"};
    engine::testing::TempFolder tools_{"norvane-java-stand-in"};
};

TEST_F(WindowsCli, InstallVerifiesEveryFileThenLaunchStartsJavaWithTheCommand) {
    const std::string dir = game_.path().string();
    platform::Captured install =
        cli({"install", "1.20.1", "--fabric", "--runtime", "--game-dir", dir});
    ASSERT_EQ(install.exit_code, 0) << install.err;
    engine::testing::expect_complete(game_.path(), "1.20.1", mirror_);
    engine::testing::expect_runtime_complete(
        game_.path() / "runtime/java-runtime-gamma/windows-x64/java-runtime-gamma", runtime_);

    const fs::path java = tools_ / "java.exe";
    fs::copy_file(NORVANE_TEST_CHILD, java);
    test::write_bytes(tools_ / "java.reply", "[main] Setting user: Alex\r\nGame started\r\n");
    const Strings common = {"1.20.1", "--fabric",  "--game-dir", dir,      "--username",
                            "Alex",   "--jvm-arg", "-Xmx300M",   "--java", java.string()};
    Strings command_args = {"command"};
    command_args.insert(command_args.end(), common.begin(), common.end());
    platform::Captured command = cli(command_args);
    ASSERT_EQ(command.exit_code, 0) << command.err;
    const Strings expected = lines(command.out);

    Strings launch_args = {"launch"};
    launch_args.insert(launch_args.end(), common.begin(), common.end());
    platform::Captured launch = cli(launch_args);
    EXPECT_EQ(launch.exit_code, 0) << launch.err;
    EXPECT_NE(launch.out.find("Game started"), std::string::npos) << launch.out;

    // Three starts of java.exe, three lines each: the check ("-version") of "command", the
    // check of "launch", then the game.
    const Strings seen = lines(test::read_bytes(tools_ / "java.seen"));
    ASSERT_EQ(seen.size(), 9u) << testing::PrintToString(seen);
    EXPECT_EQ(split_command_line(seen[6]), expected);
    EXPECT_EQ(seen[7].substr(0, 8), "window=0") << "the game has a console window";
    EXPECT_EQ(fs::path(fs::u8path(seen[8])), game_.path());

    // The command in Windows form: the main class of Fabric, a class path of existing
    // Windows paths joined by ';', the natives and game folders as Windows paths.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.front(), java.string());
    auto main = std::find(expected.begin(), expected.end(),
                          "net.fabricmc.loader.impl.launch.knot.KnotClient");
    ASSERT_NE(main, expected.end());
    auto cp = std::find(expected.begin(), main, "-cp");
    ASSERT_NE(cp, main);
    std::string classpath = *(cp + 1);
    std::size_t entries = 0;
    for (std::size_t start = 0; start <= classpath.size(); ++entries) {
        std::size_t end = std::min(classpath.find(';', start), classpath.size());
        const std::string entry = classpath.substr(start, end - start);
        EXPECT_TRUE(is_windows_path(entry)) << entry;
        EXPECT_TRUE(fs::is_regular_file(fs::u8path(entry))) << entry;
        start = end + 1;
    }
    EXPECT_GT(entries, 5u);
    auto game_dir = std::find(main, expected.end(), "--gameDir");
    ASSERT_NE(game_dir, expected.end());
    EXPECT_TRUE(is_windows_path(*(game_dir + 1))) << *(game_dir + 1);
    for (const std::string& element : expected) {
        if (element.starts_with("-Djava.library.path=")) {
            EXPECT_TRUE(is_windows_path(element.substr(20))) << element;
        }
    }
}

}  // namespace
}  // namespace norvane::cli
