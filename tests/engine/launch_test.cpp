// Install and launch from an empty game folder against the mirrors, with the runtime fetched
// from the mirror's runtime manifest: the commands built for vanilla 1.20.1, vanilla 1.8.9 and
// a Fabric profile start the machine's JVM with the test game, which reports its main class,
// class path, arguments and working folder.
#include <gtest/gtest.h>

#include "engine/fabric.h"
#include "engine/installer.h"
#include "engine/launch_command.h"
#include "engine/minecraft_engine.h"
#include "engine/runtime.h"
#include "install_check.h"
#include "platform/process.h"
#include "support/fabric_mirror.h"
#include "support/runtime_mirror.h"
#include "support/test_game.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::TempFolder;

// Shortens the pause between download retries to 5 ms so a retry against the loopback mirror costs
// little; other install options keep their defaults.
InstallOptions quick_options() {
    InstallOptions options;
    options.download.retry_delay = std::chrono::milliseconds(5);
    return options;
}

// Keeps the capture, with its exit code and output, beside the report parsed from it, so a failed
// check can print what the game wrote.
struct GameRun {
    platform::Captured captured;
    test::GameReport report;
};

// Runs command[0] with the rest as its arguments, so the command must hold at least the
// executable. Standard error is merged into the output so the report and any error text share one
// string, and null input keeps a child from waiting on standard input.
GameRun run_game(const Strings& command, const fs::path& game) {
    platform::ProcessOptions options;
    options.working_dir = game.string();
    options.std_err = platform::ErrorOutput::to_output;
    options.std_in = platform::Input::null;
    GameRun run;
    run.captured =
        platform::run_capture(command[0], Strings(command.begin() + 1, command.end()), options);
    run.report = test::parse_game_report(run.captured.out);
    return run;
}

// The report matches the command: main class, game arguments, class path, JVM options.
void expect_started_as(const GameRun& run, const Strings& command, const std::string& main_class,
                       const fs::path& game) {
    // Fatal and first, since every field compared below comes from a report that may have been cut
    // short.
    const test::GameReport& report = run.report;
    ASSERT_TRUE(report.complete) << run.captured.out;
    EXPECT_EQ(report.main_class, main_class);
    // For java A B -cp P M x y the game arguments are x y, the class path is P and the JVM options
    // are A B. The -cp is looked for only before M, so a game argument of that text is not taken.
    auto main = std::find(command.begin(), command.end(), main_class);
    ASSERT_NE(main, command.end());
    EXPECT_EQ(report.args, Strings(main + 1, command.end()));
    auto cp = std::find(command.begin(), main, "-cp");
    ASSERT_NE(cp, main);
    EXPECT_EQ(report.classpath, *(cp + 1));
    // Every JVM option reached the JVM as one argument (class path excepted: java takes it).
    Strings options(command.begin() + 1, cp);
    options.insert(options.end(), cp + 2, main);
    EXPECT_EQ(report.jvm, options);
    EXPECT_TRUE(report.client_present) << "the client jar is not on the class path";
    // Canonical paths on both sides let two spellings of one folder, through links or relative
    // parts, compare equal.
    EXPECT_EQ(fs::canonical(report.cwd), fs::canonical(game));
}

LaunchOptions player(const std::string& java) {
    LaunchOptions options;
    options.username = "Alex";
    options.uuid = "ec561538f3fd461daff5086b22154bce";
    options.token = "test-access-token";
    options.jvmArguments = {"-Xmx256M", "-Xms64M"};
    options.executablePath = java;
    return options;
}

TEST(Launch, Release1201AndItsFabricProfileStartTheTestGame) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.20.1"}));
    test::serve_fabric(mirror);
    test::serve_java_runtime(mirror);
    TempFolder game;

    install_minecraft_version("1.20.1", game.path(), {}, mirror.endpoints(), quick_options());
    std::string java =
        get_automated_java_runtime("1.20.1", game.path(), {}, mirror.endpoints(), quick_options());
    // Must be the gamma component's executable under the game folder, which rules out the fallback
    // to plain java.
    ASSERT_EQ(fs::path(java), *get_runtime_executable_path("java-runtime-gamma", game.path()));
    // Throws when the path cannot be run, ending the test before a command is built on it.
    check_java_executable(java);

    Strings vanilla = get_minecraft_command("1.20.1", game.path(), player(java));
    GameRun run = run_game(vanilla, game.path());
    EXPECT_EQ(run.captured.exit_code, 0);
    expect_started_as(run, vanilla, "net.minecraft.client.main.Main", game.path());

    std::string loader = get_latest_stable_fabric_loader(mirror.endpoints());
    ASSERT_EQ(loader, "0.19.3");
    ASSERT_TRUE(is_fabric_supported("1.20.1", mirror.endpoints()));
    install_fabric("1.20.1", game.path(), loader, {}, mirror.endpoints(), quick_options());
    LaunchOptions options = player(java);
    // The test game exits with the code this property names, so 3 here tells this run from the
    // vanilla one and shows that an added JVM argument reaches the JVM.
    options.jvmArguments.push_back("-Dnorvane.test.exit=3");
    Strings fabric =
        get_minecraft_command(fabric_version_id(loader, "1.20.1"), game.path(), options);
    run = run_game(fabric, game.path());
    EXPECT_EQ(run.captured.exit_code, 3);
    expect_started_as(run, fabric, "net.fabricmc.loader.impl.launch.knot.KnotClient", game.path());
    // The value, spaces included, must arrive as one argument.
    EXPECT_NE(std::find(run.report.jvm.begin(), run.report.jvm.end(),
                        "-DFabricMcEmu= net.minecraft.client.main.Main "),
              run.report.jvm.end());
    // The class path begins with a Fabric library given as an absolute path under the canonical
    // game folder.
    EXPECT_TRUE(run.report.classpath.starts_with(
        (fs::canonical(game.path()) / "libraries/net/fabricmc/tiny-mappings-parser").string()))
        << run.report.classpath;
}

TEST(Launch, Release189StartsWithItsNativesFolderAndLegacyRuntime) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.8.9"}));
    test::serve_java_runtime(mirror);
    TempFolder game;
    install_minecraft_version("1.8.9", game.path(), {}, mirror.endpoints(), quick_options());
    std::string java =
        get_automated_java_runtime("1.8.9", game.path(), {}, mirror.endpoints(), quick_options());
    ASSERT_EQ(fs::path(java), *get_runtime_executable_path("jre-legacy", game.path()));

    LaunchOptions offline = player(java);
    // An empty token plays offline; the user type argument checked below must then read legacy.
    offline.token.clear();
    Strings command = get_minecraft_command("1.8.9", game.path(), offline);
    GameRun run = run_game(command, game.path());
    EXPECT_EQ(run.captured.exit_code, 0);
    expect_started_as(run, command, "net.minecraft.client.main.Main", game.path());

    // The reported library path must be this version's natives folder, with the unpacked native
    // library present inside it.
    fs::path natives = fs::canonical(game.path()) / "versions/1.8.9/natives";
    EXPECT_EQ(run.report.library_path, natives.string());
    EXPECT_TRUE(
        fs::is_regular_file(natives / "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.so"));
    auto user_type = std::find(run.report.args.begin(), run.report.args.end(), "--userType");
    ASSERT_NE(user_type, run.report.args.end());
    EXPECT_EQ(*(user_type + 1), "legacy");
}

// Starts the test game straight from the machine's java, with no install, to see what the capture
// keeps.
TEST(Launch, TestGameOutputsWhatThePipelineMustCopeWith) {
    // CR LF line ends, a blank line, bytes that are not UTF-8, standard error, exit code 1.
    Strings command = {test::machine_java().string(),
                       "-Dnorvane.test.crlf=true",
                       "-Dnorvane.test.lines=2",
                       "-Dnorvane.test.blank=true",
                       "-Dnorvane.test.invalid_utf8=true",
                       "-Dnorvane.test.stderr=on stderr",
                       "-Dnorvane.test.exit=1",
                       "-cp",
                       test::test_game_client_jar().string(),
                       "net.minecraft.client.main.Main",
                       "--a b"};
    TempFolder folder;
    GameRun run = run_game(command, folder.path());
    EXPECT_EQ(run.captured.exit_code, 1);
    EXPECT_EQ(run.report.args, Strings{"--a b"});
    // CR LF, the blank line and the two bytes that are not UTF-8 come through as written, with no
    // translation of line ends or bytes.
    EXPECT_NE(run.captured.out.find("end\r\nline 1\r\nline 2\r\n\r\nbad \xff\xfe utf8\r\n"),
              std::string::npos);
    // Standard error lands in the same capture through the merge in run_game, here at its very
    // end.
    EXPECT_TRUE(run.captured.out.ends_with("on stderr\n"));
}

}  // namespace
}  // namespace norvane::engine
