/*
 * lstat examines the entry without following it; any lstat failure yields false.
 */
#include <sys/stat.h>

#include "platform/file_links.h"

namespace norvane::platform {

bool is_link(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace norvane::platform
