// The standard library of the Windows cross build examines what a link points to even when
// asked about the link itself; the entry's own attributes tell a link apart.
#include <windows.h>

#include "platform/file_links.h"

namespace norvane::platform {

bool is_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace norvane::platform
