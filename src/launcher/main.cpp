// norvaneclient: the launcher window, or with --auth-window the sign-in window process.
//
// The sign-in window (a web browser engine, a large set of libraries) is a program of its own
// beside this one, run in this process's place: the launcher window never loads the browser,
// and so starts faster.
#include <filesystem>
#include <iostream>
#include <vector>

#include "launcher/entry.h"
#include "platform/app_identity.h"
#include "platform/process.h"
#include "ui/launcher_window.h"

namespace {

int run_sign_in_program(int argc, char** argv) {
    const std::filesystem::path program =
        std::filesystem::path(norvane::platform::program_dir()) / NORVANE_SIGN_IN_PROGRAM;
    try {
        norvane::platform::run_in_place(program.string(),
                                        std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    norvane::launcher::Modes modes{
        .launcher_window = [](int& count, char** args) -> int {
            norvane::ui::run_launcher_window(count, args);
        },
        .auth_window = [](int& count, char** args) { return run_sign_in_program(count, args); },
    };
    return norvane::launcher::run(argc, argv, modes, std::cin, std::cout, std::cerr);
}
