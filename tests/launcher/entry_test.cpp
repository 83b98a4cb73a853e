/*
 * Tests the launcher entry point `run`, which picks a mode from the argument list and handles a
 * failed launcher start. StartRun builds an argv with the program name first and a null end, wraps
 * both modes so the one that ran is recorded in `ran`, feeds `input` as standard input, and keeps
 * the output, the error output and whatever input `run` left unread. The tests check that only the
 * exact `--auth-window` switch, anywhere in the list, selects the sign-in mode, and that the
 * mode's status comes back unchanged.
 */
#include "launcher/entry.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::launcher {
namespace {

// Runs the entry point on an argument list with modes that record which one ran.
struct StartRun {
    std::vector<std::string> args;
    std::string input;
    // Both defaults return 0, so a test replaces only the mode it checks.
    Mode launcher_window = [](int&, char**) { return 0; };
    Mode auth_window = [](int&, char**) { return 0; };

    std::string ran;
    std::string out, err, left_in_input;
    int status = -1;

    StartRun& go() {
        std::vector<char*> argv;
        std::string program = "norvaneclient";
        argv.push_back(program.data());
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The null end is not counted: for {"--auth-window", "extra"}, argv has four entries and
        // argc is 3, as the mode test expects.
        int argc = static_cast<int>(argv.size()) - 1;
        // The wrappers capture by reference, so `ran` is set before the test's own mode runs, even
        // when that mode throws.
        Modes modes{
            [&](int& c, char** v) {
                ran = "launcher";
                return launcher_window(c, v);
            },
            [&](int& c, char** v) {
                ran = "auth";
                return auth_window(c, v);
            },
        };
        std::istringstream in(input);
        std::ostringstream out_stream, err_stream;
        status = run(argc, argv.data(), modes, in, out_stream, err_stream);
        out = out_stream.str();
        err = err_stream.str();
        // Whatever is left unread shows how much input `run` consumed before returning.
        left_in_input.assign(std::istreambuf_iterator<char>(in), {});
        return *this;
    }
};

TEST(Entry, OnlyTheExactSwitchAnywhereSelectsTheSignInWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* mode;
    } cases[] = {
        {{}, "launcher"},
        {{"--auth-window"}, "auth"},
        {{"--debug", "x", "--auth-window"}, "auth"},
        {{"--auth-window", "--auth-window", "--other"}, "auth"},
        {{"--AUTH-WINDOW"}, "launcher"},
        {{"--Auth-Window"}, "launcher"},
        {{"--auth-window=1"}, "launcher"},
        {{"--auth-windows"}, "launcher"},
        {{"-auth-window"}, "launcher"},
        {{" --auth-window"}, "launcher"},
        {{"auth-window"}, "launcher"},
    };
    for (const Case& c : cases) {
        StartRun r;
        r.args = c.args;
        r.go();
        EXPECT_EQ(r.ran, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out + r.err, "");
    }
}

TEST(Entry, ModesGetTheArgumentsAndReturnTheirStatus) {
    StartRun r;
    r.args = {"--auth-window", "extra"};
    r.auth_window = [](int& argc, char** argv) {
        EXPECT_EQ(argc, 3);
        EXPECT_STREQ(argv[2], "extra");
        return 7;
    };
    EXPECT_EQ(r.go().status, 7);
}

TEST(Entry, FailedStartShowsTheErrorAndWaitsForOneLine) {
    struct Case {
        std::string input;
        std::string left;
    } cases[] = {
        {"first line\nsecond line\n", "second line\n"},
        {"\n\n", "\n"},
        {"", ""},            // end of input
        {"no newline", ""},  // end of input after a partial line
    };
    for (const Case& c : cases) {
        StartRun r;
        r.input = c.input;
        r.launcher_window = [](int&, char**) -> int {
            throw std::runtime_error("Cannot create the game folder");
        };
        r.go();
        EXPECT_EQ(r.err, "Error starting launcher: Cannot create the game folder\n");
        EXPECT_EQ(r.out, "Press Enter to exit...");
        EXPECT_EQ(r.left_in_input, c.left);
        EXPECT_EQ(r.status, 0);
    }

    StartRun odd;
    // A thrown value that is not a std::exception is still caught and reported as "unknown error".
    odd.launcher_window = [](int&, char**) -> int { throw 42; };
    odd.go();
    EXPECT_EQ(odd.err, "Error starting launcher: unknown error\n");
}

TEST(Entry, SignInWindowFailureIsNotCaught) {
    StartRun r;
    r.args = {"--auth-window"};
    r.auth_window = [](int&, char**) -> int { throw std::runtime_error("no browser"); };
    // Unlike the launcher mode, the exception leaves `run` with no message and no prompt.
    EXPECT_THROW(r.go(), std::runtime_error);
    EXPECT_EQ(r.out + r.err, "");
}

}  // namespace
}  // namespace norvane::launcher
