// The part of replacing files that is the same on every system: finding the temporary files
// a replace left behind when its process was killed.
#include <charconv>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace norvane::platform {
namespace {

// The process id in "{name}.{pid}.{n}.tmp", when `file` is so named for `name`.
std::optional<long> temp_owner(const std::string& file, const std::string& name) {
    const std::string prefix = name + ".";
    const std::string suffix = ".tmp";
    if (file.size() <= prefix.size() + suffix.size() || !file.starts_with(prefix) ||
        !file.ends_with(suffix))
        return std::nullopt;
    const std::string_view middle(file.data() + prefix.size(),
                                  file.size() - prefix.size() - suffix.size());
    const std::size_t dot = middle.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size())
        return std::nullopt;
    long pid = 0;
    auto [end, error] = std::from_chars(middle.data(), middle.data() + dot, pid);
    if (error != std::errc() || end != middle.data() + dot || pid <= 0)
        return std::nullopt;
    for (char c : middle.substr(dot + 1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return pid;
}

}  // namespace

void remove_stale_temp_files(const std::filesystem::path& target) {
    const std::string name = path_to_utf8(target.filename());
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const long own = current_process_id();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::optional<long> owner = temp_owner(path_to_utf8(it->path().filename()), name);
        if (owner && *owner != own && !process_running(*owner)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

}  // namespace norvane::platform
