// File attributes that only Windows has. On other systems these do nothing.
#pragma once

#include <filesystem>

namespace norvane::platform {

// Sets the file's attribute set to exactly "hidden" (replacing all others). Returns whether
// the system accepted it; always false off Windows.
bool set_file_hidden(const std::filesystem::path& path);

// Sets the file's attribute set to "normal" (clearing hidden, read-only, ...). Returns
// whether the system accepted it; always false off Windows.
bool set_file_normal(const std::filesystem::path& path);

}  // namespace norvane::platform
