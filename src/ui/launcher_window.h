// The launcher-window mode of the program.
#pragma once

namespace norvane::ui {

// Creates the application, builds the main window and runs the event loop until the user
// closes the window. A failure while the window is built propagates as an exception.
//
// When a launcher already runs for this user and data folder, its window is brought forward
// instead (ui/single_instance.h) and this start ends with status 0 without a window.
//
// After a normal close this does not return: the process ends here, together with any
// worker threads still running (they are never joined), so that no worker outlives the
// objects it is using.
[[noreturn]] void run_launcher_window(int& argc, char** argv);

}  // namespace norvane::ui
