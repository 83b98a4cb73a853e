// Checks on the names that downloaded documents give us before they become files or
// requests. Library paths, asset hashes and names, natives entries and version ids all end
// up as paths under the game folder: none of them may climb out of it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvane::engine {

// A path from UTF-8 text, and back, the same on every system.
std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);

// The relative path written as `text` ('/'-separated). Refuses (UnsafeDocumentError naming
// `what` and the text) anything that could leave the folder it is joined to: an empty text or
// component, "." or "..", a leading '/', a backslash, a drive letter or any ':', and control
// characters.
std::filesystem::path safe_relative_path(std::string_view text, std::string_view what);

// True when `id` can name one folder: not empty, not "." or "..", no '/', '\\', ':' or control
// characters. Version ids, asset index ids and logging file ids must pass.
bool is_safe_path_component(std::string_view id);

// Returns `id` when is_safe_path_component(id), else throws UnsafeDocumentError.
const std::string& require_path_component(const std::string& id, std::string_view what);

// True for 40 lower-case hexadecimal digits.
bool is_sha1_hex(std::string_view text);

// Returns `url` when it is an http:// or https:// address, else throws UnsafeDocumentError.
const std::string& require_web_url(const std::string& url, std::string_view what);

}  // namespace norvane::engine
