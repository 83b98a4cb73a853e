// The program's start: one executable, two process modes.
//
// With the switch "--auth-window" anywhere among its arguments (exactly so: no other letter
// case, no "=value") the process runs the sign-in window mode and nothing else of the
// launcher; otherwise it runs the launcher window. Any other argument is ignored.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

namespace norvane::launcher {

inline constexpr std::string_view kAuthWindowSwitch = "--auth-window";

// One process mode. It gets the program's arguments (the toolkit may take its own out of
// them) and returns the process's exit status.
using Mode = std::function<int(int& argc, char** argv)>;

struct Modes {
    Mode launcher_window;
    Mode auth_window;
};

// Whether the arguments after the program name hold the sign-in window switch.
bool wants_auth_window(int argc, char** argv);

// Runs the mode the arguments ask for and returns its exit status.
//
// The launcher window runs inside a guard: a failure that leaves it (while the window is
// built, or out of its event loop) writes "Error starting launcher: {e}" to `err`, the prompt
// "Press Enter to exit..." to `out`, waits for one line from `in` (or its end) and returns 0.
// A failure of the sign-in window mode is not caught: that process ends with a failure
// status and writes no result line.
int run(int& argc, char** argv, const Modes& modes, std::istream& in, std::ostream& out,
        std::ostream& err);

}  // namespace norvane::launcher
