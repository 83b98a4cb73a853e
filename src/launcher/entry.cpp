/*
 * Chooses between the two process modes by scanning the arguments for the sign-in switch. Only the
 * launcher window runs through run_guarded, which turns any escaping exception into an error
 * message, an Enter prompt and exit status 0.
 */
#include "launcher/entry.h"

#include <exception>
#include <istream>
#include <ostream>
#include <string>

namespace norvane::launcher {
namespace {

int run_guarded(const Mode& mode, int& argc, char** argv, std::istream& in, std::ostream& out,
                std::ostream& err) {
    std::string message;
    try {
        return mode(argc, argv);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown error";
    }
    err << "Error starting launcher: " << message << std::endl;
    out << "Press Enter to exit..." << std::flush;
    std::string line;
    std::getline(in, line);
    return 0;
}

}  // namespace

bool wants_auth_window(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The null check guards the comparison, which is exact: "--auth-window=x" does not count.
        if (argv[i] && argv[i] == kAuthWindowSwitch)
            return true;
    }
    return false;
}

int run(int& argc, char** argv, const Modes& modes, std::istream& in, std::ostream& out,
        std::ostream& err) {
    if (wants_auth_window(argc, argv))
        return modes.auth_window(argc, argv);
    return run_guarded(modes.launcher_window, argc, argv, in, out, err);
}

}  // namespace norvane::launcher
