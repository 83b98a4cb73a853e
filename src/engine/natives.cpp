/*
 * Decides, for one entry of a natives jar, whether it is unpacked and to which file. Exclusion
 * prefixes are tested first, then directory entries, then the name is checked to stay inside the
 * natives folder.
 */
#include "engine/natives.h"

#include "engine/safe_path.h"

namespace norvane::engine {

std::optional<std::filesystem::path> natives_entry_target(
    std::string_view entry_name, const std::vector<std::string>& exclude,
    const std::filesystem::path& natives_dir) {
    for (const std::string& prefix : exclude) {
        // An empty prefix is skipped, since it would match and exclude every entry.
        if (!prefix.empty() && entry_name.substr(0, prefix.size()) == prefix)
            return std::nullopt;
    }
    std::string_view name = entry_name;
    bool is_directory = !name.empty() && name.back() == '/';
    if (is_directory)
        name.remove_suffix(1);
    // The check runs before directory entries are dropped, so a directory name that would leave
    // the folder still throws.
    std::filesystem::path relative = safe_relative_path(name, "Natives entry");
    if (is_directory)
        return std::nullopt;
    return natives_dir / relative;
}

}  // namespace norvane::engine
