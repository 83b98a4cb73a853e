// How the running program identifies itself to the system: its taskbar identity on
// Windows and the folder its own files live in.
#pragma once

#include <string>

namespace norvane::platform {

// On Windows, sets the process's explicit application user-model identifier (the taskbar
// groups and pins the program by it). Elsewhere does nothing. Never fails.
void set_app_user_model_id(const std::string& id);

// The running executable's own path (UTF-8), for starting the program again; "" when it
// cannot be found.
std::string program_path();

// The folder holding the running executable (UTF-8), or "" when it cannot be found.
std::string program_dir();

}  // namespace norvane::platform
