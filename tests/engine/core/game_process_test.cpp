// The engine's children, started for real: the game's one output stream in its game folder
// and the Java check; on Windows, that neither of them gets a console window.
#include "engine/game_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game_folder.h"
#include "tool_copies.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using testing::GameFolder;
using ::testing::StartsWith;
using testing::ToolFolder;

const std::string kChild = NORVANE_TEST_CHILD;

std::vector<std::string> all_lines(platform::Process& process) {
    platform::LineReader reader(process);
    std::vector<std::string> lines;
    while (std::optional<std::string> line = reader.next())
        lines.push_back(*line);
    return lines;
}

TEST(GameProcess, OutputAndErrorsAreOneStreamInTheGameFolder) {
    GameFolder game;
    const fs::path folder = game.path() / utf8_path("Spiele \xc3\xbc");
    fs::create_directories(folder);
    platform::Process process =
        start_game_process({kChild, "out", "[main] loading\r\n", "err", "Exception in thread\n",
                            "out", "done\n", "cwd", "exit", "3"},
                           folder);
    std::vector<std::string> lines = all_lines(process);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[main] loading\r");
    EXPECT_EQ(lines[1], "Exception in thread") << "standard error goes into the same stream";
    EXPECT_EQ(lines[2], "done");
    EXPECT_TRUE(fs::equivalent(utf8_path(lines[3]), folder)) << lines[3];
    EXPECT_EQ(process.wait(), 3);
}

TEST(GameProcess, CommandThatCannotStart) {
    GameFolder game;
    EXPECT_THROW(start_game_process({}, game.path()), platform::ProcessError);
    EXPECT_THROW(start_game_process({path_utf8(game.path() / "no-java"), "-cp", "x"}, game.path()),
                 platform::ProgramNotFound);
}

TEST(CrashReports, TheNewestReportWrittenOrChangedSinceTheStartCounts) {
    GameFolder game;
    const fs::path reports = game.path() / "crash-reports";
    // No folder yet: no report; the game makes the folder.
    CrashReportWatch none(game.path());
    EXPECT_EQ(none.written_since(), std::nullopt);

    game.write("crash-reports/crash-old-client.txt", "old");
    game.write("crash-reports/crash-rewritten-client.txt", "old");
    const auto before = fs::last_write_time(reports / "crash-old-client.txt");
    CrashReportWatch watch(game.path());
    EXPECT_EQ(watch.written_since(), std::nullopt);

    game.write("crash-reports/crash-new-client.txt", "new");
    game.write("crash-reports/a-folder/inside.txt", "not a report");
    fs::last_write_time(reports / "crash-new-client.txt", before + std::chrono::seconds(5));
    EXPECT_EQ(watch.written_since(), reports / "crash-new-client.txt");
    EXPECT_EQ(none.written_since(), reports / "crash-new-client.txt");

    // A report rewritten by this run (same name, new time) counts too; the newest wins.
    fs::last_write_time(reports / "crash-rewritten-client.txt", before + std::chrono::seconds(9));
    EXPECT_EQ(watch.written_since(), reports / "crash-rewritten-client.txt");
}

TEST(JavaCheck, StartsTheExecutableOnceWithVersionAndWaits) {
    ToolFolder tools;
    // Its exit status does not matter: a Java that fails "-version" is still a Java.
    fs::path java = tools.add("java", "", 1);
    check_java_executable(path_utf8(java));
    // The start is recorded before the copy ends: it is there once the check returns.
    std::vector<testing::ToolStart> starts = tools.starts("java");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_THAT(starts[0].command_line, EndsWith(" -version"));
}

TEST(JavaCheck, MissingExecutable) {
    ToolFolder tools;
    const std::string path = path_utf8(tools.path() / "bin" / "javaw.exe");
    for (const std::string& missing : {path, std::string("norvane-no-such-java")}) {
        try {
            check_java_executable(missing);
            ADD_FAILURE() << missing << " was found";
        } catch (const platform::ProcessError& e) {
            ADD_FAILURE() << "not the missing-Java message: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Java runtime not found at: '" + missing +
                          "'\n\nThe Mojang runtime download may have failed, or the path is "
                          "invalid.\nYou can override the Java path manually in the Settings tab.");
        }
    }
}

#ifdef _WIN32
// The launcher is a window program: a console program it starts would get a console window
// of its own unless it is created without one (CREATE_NO_WINDOW). What shows that the flag was
// given is a console with no window: without it, the child gets a console window on Windows,
// and no console at all under wine with no display.
constexpr const char* kConsoleWithoutWindow = "window=0 console=1 ";

TEST(ChildWindows, GameAndJavaCheckGetNoConsoleWindow) {
    GameFolder game;
    platform::Process game_process = start_game_process({kChild, "console"}, game.path());
    std::vector<std::string> lines = all_lines(game_process);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith(kConsoleWithoutWindow)) << "the game";
    game_process.wait();

    ToolFolder tools;
    check_java_executable(path_utf8(tools.add("java")));
    std::vector<testing::ToolStart> starts = tools.starts("java");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].console, std::string(kConsoleWithoutWindow) + "hidden=1")
        << "java -version: no console window, and its first window hidden";
}
#endif

}  // namespace
}  // namespace norvane::engine
