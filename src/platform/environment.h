// Reading the process environment as UTF-8 on every system.
#pragma once

#include <optional>
#include <string>

namespace norvane::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> get_env(const std::string& name);

}  // namespace norvane::platform
