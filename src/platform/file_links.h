// Links in the file system: telling an entry that points elsewhere from a real file or folder,
// so that walking a folder tree can stay inside it.
#pragma once

#include <filesystem>

namespace norvane::platform {

// Whether the entry itself (never what it points to) is a link: a symbolic link, or on
// Windows any reparse point, which takes in directory junctions and mounted folders. False
// when the entry does not exist or cannot be examined.
bool is_link(const std::filesystem::path& path);

}  // namespace norvane::platform
