// run_auth_window against a stand-in for the sign-in window process: what the parent makes of
// each output, its time limit, and the failures around the child.
#include <signal.h>
#include <sys/types.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "auth/microsoft_auth.h"

namespace norvane::auth {
namespace {

using namespace std::chrono_literals;

// The parent's own message when no usable result line arrives; its wording differs from the
// child's closed line.
constexpr const char* kClosedMessage =
    "Login failed: Login window closed before authentication completed.";
// The message says 5 minutes whatever limit is set; the time-out test reaches it after 300ms.
constexpr const char* kTimedOutFailure = "failure: Microsoft login timed out after 5 minutes.";

// Sets variables for the stand-in (the child inherits them) and removes them again.
class StandInBehaviour {
  public:
    using Variables = std::map<std::string, std::string>;
    // The variables are set with overwrite before run_auth_window starts the child, so the child
    // inherits them. The destructor unsets them rather than restoring earlier values.
    explicit StandInBehaviour(std::initializer_list<Variables::value_type> variables)
        : variables_(variables) {
        for (const auto& [name, value] : variables_)
            setenv(name.c_str(), value.c_str(), 1);
    }
    ~StandInBehaviour() {
        for (const auto& [name, value] : variables_)
            unsetenv(name.c_str());
    }

  private:
    Variables variables_;
};

AuthWindowOptions stand_in(std::chrono::steady_clock::duration limit = 60s) {
    return {.program = NORVANE_AUTH_WINDOW_STAND_IN, .time_limit = limit};
}

// The code, or the failure's message prefixed with "failure: ".
std::string outcome(const AuthWindowOptions& options) {
    // An AuthError becomes a string so each case compares a single value; any other exception
    // still fails the test.
    try {
        return run_auth_window(options);
    } catch (const AuthError& e) {
        return std::string("failure: ") + e.what();
    }
}

struct OutputCase {
    const char* what;
    std::string out;
    std::string err;
    const char* exit_status;
    std::string expected;  // the code, or "failure: {message}"
};

// The rules these cases pin down: a line counts only if it starts with an exact, case-sensitive
// marker. Surrounding white space and CR are trimmed, and only the first marker is removed. The
// last line of a kind wins, and a non-empty code beats any error. An empty code discards an
// earlier one. Standard error and the exit status are ignored.
TEST(RunAuthWindow, TurnsTheChildsOutputIntoTheCodeOrTheMessage) {
    // Built by appending: gcc 12 takes + on a temporary here for an out-of-bounds copy.
    std::string closed = "failure: ";
    // The result is "failure: Login failed: Login window closed …", the fallback for every case
    // without a usable line.
    closed.append(kClosedMessage);
    const OutputCase cases[] = {
        {"a code", "SUCCESS:M.C5_BAY.2.U+a/b=c\n", "", "0", "M.C5_BAY.2.U+a/b=c"},
        {"no line break at the end", "SUCCESS:abc", "", "0", "abc"},
        {"white space and CRLF trimmed", "  SUCCESS:  abc \r\n", "", "0", "abc"},
        {"only the first marker is cut off", "SUCCESS:a:SUCCESS:b\n", "", "0", "a:SUCCESS:b"},
        {"an error", "ERROR:access_denied\n", "", "0", "failure: Login failed: access_denied"},
        {"UTF-8 error text", "ERROR:Zugriff verweigert \xe2\x80\x93 \xc3\xbc\n", "", "0",
         "failure: Login failed: Zugriff verweigert \xe2\x80\x93 \xc3\xbc"},
        {"the window closed by the user",
         "ERROR:Login window was closed before authentication completed.\n", "", "0",
         "failure: Login failed: Login window was closed before authentication completed."},
        {"error, then code", "ERROR:denied\nSUCCESS:abc\n", "", "0", "abc"},
        {"code, then error", "SUCCESS:abc\nERROR:denied\n", "", "0", "abc"},
        {"later code replaces earlier", "SUCCESS:first\nSUCCESS:second\n", "", "0", "second"},
        {"later error replaces earlier", "ERROR:first\nERROR:second\n", "", "0",
         "failure: Login failed: second"},
        {"empty code, then an error", "SUCCESS:\nERROR:denied\n", "", "0",
         "failure: Login failed: denied"},
        {"a later empty code replaces a code", "SUCCESS:abc\nSUCCESS: \n", "", "0", closed},
        {"multi-line error: first line only",
         "ERROR:The user has denied access\nto the scopes requested.\n", "", "0",
         "failure: Login failed: The user has denied access"},
        {"lines without a marker are ignored",
         "js: Uncaught TypeError\nnote SUCCESS:abc\nsuccess:abc\n", "", "0", closed},
        {"no output at all", "", "", "0", closed},
        {"crashed without a line", "", "Segmentation fault\n", "139", closed},
        {"standard error is not read for lines", "", "SUCCESS:from-stderr\n", "0", closed},
        {"the exit status is not looked at", "SUCCESS:abc\n", "", "3", "abc"},
    };
    for (const auto& c : cases) {
        // All three variables are set for every case, and they are unset at the end of each
        // iteration, so no case inherits another's.
        StandInBehaviour behaviour({{"NORVANE_STAND_IN_OUT", c.out},
                                    {"NORVANE_STAND_IN_ERR", c.err},
                                    {"NORVANE_STAND_IN_EXIT", c.exit_status}});
        EXPECT_EQ(outcome(stand_in()), c.expected) << c.what;
    }
}

TEST(RunAuthWindow, TakesTheBrowserSignInsRedirectUriAndVerifierWithTheCode) {
    struct Case {
        const char* what;
        std::string out;
        AuthorizationCode expected;
    };
    const Case cases[] = {
        {"the browser sign-in",
         "REDIRECT_URI:http://localhost:50123\nCODE_VERIFIER:v-1_x\nSUCCESS:abc\n",
         {"abc", "http://localhost:50123", "v-1_x"}},
        {"the embedded window: neither", "SUCCESS:abc\n", {"abc", "", ""}},
        {"the last of each kind",
         "REDIRECT_URI:http://localhost:1\nCODE_VERIFIER:a\n"
         "REDIRECT_URI:http://localhost:2\nCODE_VERIFIER:b\nSUCCESS:abc\n",
         {"abc", "http://localhost:2", "b"}},
        {"an address of another form is not taken",
         "REDIRECT_URI:https://elsewhere.test/x\nSUCCESS:abc\n",
         {"abc", "", ""}},
        {"a port that is no number",
         "REDIRECT_URI:http://localhost:80a\nSUCCESS:abc\n",
         {"abc", "", ""}},
    };
    for (const auto& c : cases) {
        StandInBehaviour behaviour({{"NORVANE_STAND_IN_OUT", c.out}});
        const AuthorizationCode got = request_authorization_code(stand_in());
        EXPECT_EQ(got.code, c.expected.code) << c.what;
        EXPECT_EQ(got.redirect_uri, c.expected.redirect_uri) << c.what;
        EXPECT_EQ(got.code_verifier, c.expected.code_verifier) << c.what;
    }
    // Without a code the other lines change nothing.
    StandInBehaviour behaviour(
        {{"NORVANE_STAND_IN_OUT", "REDIRECT_URI:http://localhost:5\nERROR:denied\n"}});
    // Without a code, an earlier REDIRECT_URI line does not change the error.
    EXPECT_EQ(outcome(stand_in()), "failure: Login failed: denied");
}

// The echo mode returns the arguments joined by spaces, then "|" and the variable. This result
// shows exactly one switch was passed and the environment, including non-ASCII bytes, reached the
// child unchanged.
TEST(RunAuthWindow, StartsTheProgramWithExactlyTheSwitchAndTheEnvironment) {
    StandInBehaviour behaviour({{"NORVANE_STAND_IN_ECHO", "inherited \xc3\xa4"}});
    EXPECT_EQ(run_auth_window(stand_in()), "--auth-window|inherited \xc3\xa4");
}

// 4,000,000 bytes are written to standard error before the result line is written to standard
// output.
TEST(RunAuthWindow, DrainsStandardErrorWhileWaitingForTheLine) {
    // Far more than a pipe holds: a parent that read only standard output would wait forever.
    StandInBehaviour behaviour(
        {{"NORVANE_STAND_IN_ERR_BYTES", "4000000"}, {"NORVANE_STAND_IN_OUT", "SUCCESS:abc\n"}});
    EXPECT_EQ(run_auth_window(stand_in()), "abc");
}

bool process_exists(pid_t pid) {
    // Signal 0 only probes. Any failure other than ESRCH, such as EPERM, still means the process
    // exists.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(RunAuthWindow, TimeOutKillsTheChildAndIsNotPrefixed) {
    // The parent's process id in the name keeps parallel test processes from sharing one file.
    auto pid_file = std::filesystem::temp_directory_path() /
                    ("norvane-stand-in-" + std::to_string(getpid()) + ".pid");
    // Output still open (a window waiting for the user), and output closed while the process
    // goes on: both end at the limit.
    for (const char* hang : {"open", "closed"}) {
        StandInBehaviour behaviour({{"NORVANE_STAND_IN_OUT", "Loading...\n"},
                                    {"NORVANE_STAND_IN_HANG", hang},
                                    {"NORVANE_STAND_IN_PID_FILE", pid_file.string()}});
        // Both hang modes must hit the limit. The message has no "Login failed: " prefix.
        EXPECT_EQ(outcome(stand_in(300ms)), std::string(kTimedOutFailure)) << hang;
        pid_t pid = 0;
        std::ifstream(pid_file) >> pid;
        ASSERT_GT(pid, 0) << hang;
        EXPECT_FALSE(process_exists(pid)) << hang << ": the child was left running";
        // The file is removed so the next mode cannot read a stale pid.
        std::filesystem::remove(pid_file);
    }
}

TEST(RunAuthWindow, AProgramThatCannotBeStartedIsALoginFailure) {
    auto missing = std::filesystem::temp_directory_path() / "norvane-no-such-program";
    try {
        // The path does not exist; the start failure must come back as an AuthError with some
        // detail after the prefix.
        run_auth_window({.program = missing.string()});
        FAIL() << "no failure";
    } catch (const AuthError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("Login failed: "));
        EXPECT_GT(std::string(e.what()).size(), std::string("Login failed: ").size());
    }
}

}  // namespace
}  // namespace norvane::auth
