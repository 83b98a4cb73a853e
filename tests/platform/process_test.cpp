// The process layer against a real child program (tests/platform/child), on Linux and, in
// the Windows build, under wine with the real CreateProcessW.
#include "platform/process.h"

#include "platform/app_identity.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace norvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

const std::string kChild = NORVANE_TEST_CHILD;

ProcessOptions pipes() {
    ProcessOptions options;
    options.std_out = Output::pipe;
    options.std_err = ErrorOutput::pipe;
    options.std_in = Input::null;
    return options;
}

Captured run_child(const std::vector<std::string>& args, ProcessOptions options = pipes()) {
    return Process::start(kChild, args, options).communicate(120s);
}

TEST(Process, EveryArgumentArrivesUnchanged) {
    // Each of these would split, merge or lose characters under naive quoting.
    const std::vector<std::string> args = {
        "plain",
        "",
        "two words",
        "tab\there",
        "line\nbreak",
        "\"quoted\"",
        "say \"hi\" now",
        "back\\slash",
        "trailing\\",
        "trailing space\\",
        "\\\\server\\share\\",
        "quote after backslashes\\\\\"",
        "a\\\\\\\"b",
        "--username=Steve & calc",
        "%PATH% ^ | < > ( ) !",
        "\xc3\x9cnic\xc3\xb8"
        "de \xe2\x9c\x93",
        " ",
    };
    std::vector<std::string> command = {"args"};
    command.insert(command.end(), args.begin(), args.end());
    Captured captured = run_child(command);
    EXPECT_EQ(captured.exit_code, 0) << captured.err;
    EXPECT_EQ(nlohmann::json::parse(captured.out), nlohmann::json(args));
}

TEST(Process, WindowsCommandLineQuoting) {
    struct Case {
        std::vector<std::wstring> args;
        std::wstring line;
    };
    const std::vector<Case> cases = {
        {{L"a", L"b"}, LR"("C:\p.exe" a b)"},
        {{L""}, LR"("C:\p.exe" "")"},
        {{L"a b"}, LR"("C:\p.exe" "a b")"},
        {{LR"(a"b)"}, LR"("C:\p.exe" "a\"b")"},
        {{LR"(a\b)"}, LR"("C:\p.exe" a\b)"},
        {{LR"(a\"b)"}, LR"("C:\p.exe" "a\\\"b")"},
        {{LR"(dir with space\)"}, LR"("C:\p.exe" "dir with space\\")"},
        {{L"a&b"}, LR"("C:\p.exe" a&b)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windows_command_line(L"C:\\p.exe", c.args), c.line);
}

TEST(Process, ExitCodes) {
    for (int code : {0, 1, 3, 255}) {
        Process process = Process::start(kChild, {"exit", std::to_string(code)});
        EXPECT_EQ(process.wait(), code);
        EXPECT_EQ(process.wait(), code) << "a second wait gives the same code";
    }
}

TEST(Process, SeparatePipesAndMergedError) {
    Captured separate = run_child({"out", "to out", "err", "to err", "exit", "4"});
    EXPECT_EQ(separate.out, "to out");
    EXPECT_EQ(separate.err, "to err");
    EXPECT_EQ(separate.exit_code, 4);

    ProcessOptions merged = pipes();
    merged.std_err = ErrorOutput::to_output;
    Captured one_stream = run_child({"out", "1 ", "err", "2 ", "out", "3"}, merged);
    EXPECT_EQ(one_stream.out, "1 2 3");
    EXPECT_EQ(one_stream.err, "");
}

TEST(Process, NullDevicesGiveNothingAndTakeNothing) {
    ProcessOptions options;
    options.std_out = Output::null;
    options.std_err = ErrorOutput::null;
    options.std_in = Input::null;
    Process process = Process::start(kChild, {"out", "lost", "err", "lost", "stdin"}, options);
    EXPECT_EQ(process.read(), std::nullopt) << "no pipe was asked for";
    EXPECT_EQ(process.wait(), 0);

    // Standard input from the null device ends at once.
    EXPECT_EQ(run_child({"stdin"}).out, "0");
}

TEST(Process, BothPipesAreDrainedTogether) {
    // 1 MiB on each stream: far beyond any pipe buffer, so reading one stream to its end
    // before the other would leave the child blocked forever.
    Captured captured = run_child({"flood", "1024", "out", "end"});
    EXPECT_EQ(captured.out.size(), 1024u * 1024 + 3);
    EXPECT_EQ(captured.err.size(), 1024u * 1024);
    EXPECT_EQ(captured.exit_code, 0);
}

TEST(Process, LineReaderSplitsAtLineFeeds) {
    ProcessOptions options = pipes();
    // The error stream is a pipe too and floods: the reader drops it without stalling.
    Process process = Process::start(
        kChild, {"out", "one\r\ntwo\n\n", "flood", "512", "out", "last \xc3\xa9"}, options);
    LineReader lines(process);
    std::vector<std::string> got;
    while (std::optional<std::string> line = lines.next())
        got.push_back(*line);
    EXPECT_THAT(got, ::testing::ElementsAre("one\r", "two", "",
                                            std::string(512 * 1024, 'x') + "last \xc3\xa9"));
    EXPECT_EQ(process.wait(), 0);
}

TEST(Process, WorkingFolderAndInheritedEnvironment) {
    TempDir dir;
    ScopedEnv variable("NORVANE_PROCESS_TEST", "inherited value");
    ProcessOptions options = pipes();
    options.working_dir = dir.path().string();
    Captured captured = run_child({"cwd", "out", "|", "env", "NORVANE_PROCESS_TEST"}, options);
    size_t bar = captured.out.find('|');
    ASSERT_NE(bar, std::string::npos) << captured.out << captured.err;
    EXPECT_TRUE(fs::equivalent(fs::path(captured.out.substr(0, bar)), dir.path())) << captured.out;
    EXPECT_EQ(captured.out.substr(bar + 1), "inherited value");
}

TEST(Process, MissingProgramIsProgramNotFound) {
    TempDir dir;
    const std::vector<std::string> missing = {
        (dir.path() / "no-such-program").string(),
        (dir.path() / "no-such-folder" / "java").string(),
        "norvane-no-such-program-on-path",
    };
    for (const std::string& program : missing) {
        try {
            Process::start(program, {"-version"});
            ADD_FAILURE() << program << " started";
        } catch (const ProgramNotFound& e) {
            EXPECT_EQ(e.program(), program);
            EXPECT_THAT(e.what(), ::testing::HasSubstr(program));
        }
        // Nothing replaces this process when the program is missing.
        EXPECT_THROW(run_in_place(program, {"-version"}), ProgramNotFound) << program;
    }
}

TEST(Process, OtherStartFailuresCarryTheSystemText) {
    TempDir dir;
    fs::path not_a_program = dir.path() / "not-a-program.exe";
    std::ofstream(not_a_program) << "just text\n";
    struct Case {
        std::string program;
        ProcessOptions options;
    };
    ProcessOptions missing_folder;
    missing_folder.working_dir = (dir.path() / "gone").string();
    const std::vector<Case> cases = {
        {not_a_program.string(), {}},  // exists, but cannot run
        {dir.path().string(), {}},     // a folder
        {kChild, missing_folder},
    };
    for (const Case& c : cases) {
        try {
            Process::start(c.program, {}, c.options);
            ADD_FAILURE() << c.program << " started";
        } catch (const ProgramNotFound& e) {
            ADD_FAILURE() << "not a missing program: " << e.what();
        } catch (const ProcessError& e) {
            std::string message = e.what();
            EXPECT_THAT(message, ::testing::StartsWith("Cannot start '" + c.program + "': "));
            EXPECT_GT(message.size(), ("Cannot start '" + c.program + "': ").size() + 3)
                << "the system's error text follows";
        }
    }
}

TEST(Process, BareNameIsFoundOnThePath) {
    TempDir dir;
#ifdef _WIN32
    const std::string file = "norvane-found-child.exe";
#else
    const std::string file = "norvane-found-child";
#endif
    fs::copy_file(kChild, dir.path() / file);
    std::string path = dir.path().string();
#ifdef _WIN32
    path += ";" + std::string(std::getenv("PATH"));
#else
    path += ":" + std::string(std::getenv("PATH"));
#endif
    ScopedEnv search("PATH", path);
    // The bare name, without ".exe" on Windows as well.
    Captured captured = run_capture("norvane-found-child", {"out", "found"});
    EXPECT_EQ(captured.out, "found");
}

TEST(Process, TimeLimitsAndKill) {
    Process process = Process::start(kChild, {"out", "started\n", "hang"}, pipes());
    LineReader lines(process);
    EXPECT_EQ(lines.next(), "started");  // the child is running now
    EXPECT_EQ(process.wait_for(50ms), std::nullopt);
    EXPECT_THROW(process.communicate(50ms), ProcessTimeout);
    process.kill();
#ifdef _WIN32
    EXPECT_EQ(process.wait(), 1);
#else
    EXPECT_EQ(process.wait(), -9);
#endif
    EXPECT_EQ(lines.next(), std::nullopt) << "its pipes end with it";
    process.kill();  // once it has ended, kill does nothing
}

// The sign-in window runs this way, and the launcher kills the process that runs it when
// the user takes too long: the program must not outlive it. The stand-in below never ends
// by itself and shares its runner's output pipe, which therefore ends only once both have
// ended.
TEST(Process, ProgramRunInPlaceEndsWhenItsRunnerIsKilled) {
    Process runner =
        Process::start(kChild, {"in-place", kChild, "out", "started\n", "hang"}, pipes());
    LineReader lines(runner);
    ASSERT_EQ(lines.next(Process::Clock::now() + 120s), "started");
    runner.kill();
    runner.wait();
    try {
        EXPECT_EQ(lines.next(Process::Clock::now() + 120s), std::nullopt);
    } catch (const ProcessTimeout&) {
        ADD_FAILURE() << "the program outlived the process that ran it";
    }
}

TEST(Process, RunCaptureReturnsOutputAndExitStatus) {
    Captured captured = run_capture(kChild, {"out", "captured", "exit", "2"});
    EXPECT_EQ(captured.out, "captured");
    EXPECT_EQ(captured.exit_code, 2);
}

TEST(Process, ProgramStartsItselfAgain) {
    std::string self = program_path();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(fs::path(self).parent_path(), fs::path(program_dir()));
    Captured again = run_capture(self, {"--gtest_filter=NoSuchTest"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_THAT(again.out, ::testing::HasSubstr("Running 0 tests"));
}

// A handle of ours that is inheritable (as handles opened by other code may be) never
// reaches a child: the child gets its three standard streams and nothing else. Were it
// inherited, the pipe below would stay open for as long as the child runs.
TEST(Process, ChildInheritsOnlyItsStandardStreams) {
    ProcessOptions options;
    options.std_in = Input::null;
    options.std_out = Output::null;
    options.std_err = ErrorOutput::null;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    Process child = Process::start(kChild, {"hang"}, options);
    CloseHandle(write_end);
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(read_end);
#else
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);  // no O_CLOEXEC: inheritable
    Process child = Process::start(kChild, {"hang"}, options);
    ::close(fds[1]);
    pollfd poll_fd{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&poll_fd, 1, 0), 1);
    EXPECT_TRUE(poll_fd.revents & POLLHUP) << "the writing end is still open somewhere";
    ::close(fds[0]);
#endif
    child.kill();
    child.wait();
}

#ifdef _WIN32
std::string console_state(bool no_window, bool hidden) {
    ProcessOptions options;
    options.std_out = Output::pipe;
    options.no_window = no_window;
    options.hidden = hidden;
    return run_capture(kChild, {"console"}, options).out;
}

TEST(ProcessWindows, NoConsoleWindowAndHiddenStart) {
    std::string plain = console_state(false, false);
    std::string no_window = console_state(true, false);
    // CREATE_NO_WINDOW: a console program runs without a console window ...
    EXPECT_THAT(no_window, ::testing::StartsWith("window=0 "));
    // ... and the flag really reached CreateProcessW: the child's console differs from that
    // of a child started without it (which shares ours, or has none when we have none).
    EXPECT_NE(no_window, plain);
    EXPECT_THAT(plain, ::testing::EndsWith("hidden=0"));
    EXPECT_THAT(console_state(false, true), ::testing::EndsWith("hidden=1"));
    EXPECT_EQ(console_state(true, true), "window=0 console=1 hidden=1");
}

TEST(ProcessWindows, BatchFilesAreRefused) {
    TempDir dir;
    fs::path batch = dir.path() / "run.cmd";
    std::ofstream(batch) << "@echo %*\r\n";
    EXPECT_THROW(Process::start(batch.string(), {"&", "calc"}), ProcessError);
}
#endif

}  // namespace
}  // namespace norvane::platform
