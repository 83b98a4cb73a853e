// Replacing a file's content so that readers (and the next start after a crash, a kill or a
// full disk) see either the old content or the new one, never a mix or an empty file.
#pragma once

#include <filesystem>
#include <string_view>

namespace norvane::platform {

struct ReplaceOptions {
    // Windows: the new file carries the hidden attribute from its creation on, and a
    // hidden or read-only file at the target is set to normal before it is replaced.
    bool hidden = false;
};

// Writes `content` to a new temporary file in the target's folder, flushes it to disk and
// renames it over `target` in one step. On failure the temporary file is removed, the target
// is left as it was and a std::system_error naming the file and the cause is thrown. The
// temporary file is "{target's name}.{process id}.{n}.tmp"; those a process that has ended
// left behind (killed in the middle of a replace) are removed first.
void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             const ReplaceOptions& options = {});

// Removes the temporary files of replace_file_atomically for `target` whose process is no
// longer running. Never fails.
void remove_stale_temp_files(const std::filesystem::path& target);

}  // namespace norvane::platform
