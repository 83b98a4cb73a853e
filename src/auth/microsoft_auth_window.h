// The sign-in window process: the mode the program runs in when started with --auth-window.
// It shows the Microsoft sign-in page and reports the outcome as one line on standard output.
#pragma once

namespace norvane::auth::microsoft_auth_window {

// Runs the sign-in window mode and returns the process's exit status.
int main(int& argc, char** argv);

}  // namespace norvane::auth::microsoft_auth_window
