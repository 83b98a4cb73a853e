/*
 * Converts between UTF-8 text and filesystem paths through char8_t strings, and picks the roaming
 * data folder.
 */
#include "platform/paths.h"

#include "platform/environment.h"

namespace norvane::platform {

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path roaming_data_folder() {
    std::optional<std::string> appdata = get_env("APPDATA");
    // An APPDATA that is set but empty counts as unset.
    if (appdata && !appdata->empty())
        return path_from_utf8(*appdata);
    return home_folder();
}

}  // namespace norvane::platform
