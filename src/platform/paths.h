// Where things are on this system: UTF-8 text <-> filesystem paths and the user's folders.
// (The folder of the running program: program_dir() in app_identity.h.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvane::platform {

// A path from UTF-8 text (on Windows std::filesystem::path(std::string) would read the text
// in the ANSI code page, so every conversion goes through here).
std::filesystem::path path_from_utf8(std::string_view utf8);
// The path as UTF-8 text.
std::string path_to_utf8(const std::filesystem::path& path);

// The user's home folder (HOME, else the account's home directory; USERPROFILE on Windows).
std::filesystem::path home_folder();

// The folder named by APPDATA, or the home folder when APPDATA is not set (or empty).
std::filesystem::path roaming_data_folder();

}  // namespace norvane::platform
