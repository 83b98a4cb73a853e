// Which entries of a natives jar are unpacked, and where. The unpacking itself (libzip) lives
// with the installer; this part is shared with the Windows build.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::engine {

// Where the jar entry `entry_name` goes inside `natives_dir`: nothing for directory entries
// ("name/") and for entries that start with one of the `exclude` prefixes (e.g. "META-INF/").
// Throws UnsafeDocumentError, naming the entry, for a name that would leave the folder.
std::optional<std::filesystem::path> natives_entry_target(std::string_view entry_name,
                                                          const std::vector<std::string>& exclude,
                                                          const std::filesystem::path& natives_dir);

}  // namespace norvane::engine
