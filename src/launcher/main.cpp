// norvaneclient: the launcher window, or with --auth-window the sign-in window process.
#include <iostream>

#include "auth/microsoft_auth_window.h"
#include "launcher/entry.h"
#include "ui/launcher_window.h"

int main(int argc, char** argv) {
    norvane::launcher::Modes modes{
        .launcher_window = [](int& count, char** args) -> int {
            norvane::ui::run_launcher_window(count, args);
        },
        .auth_window = norvane::auth::microsoft_auth_window::main,
    };
    return norvane::launcher::run(argc, argv, modes, std::cin, std::cout, std::cerr);
}
