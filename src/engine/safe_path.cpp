/*
 * Turns names and paths taken from downloaded documents into filesystem paths, or refuses them by
 * throwing UnsafeDocumentError. The error's message names what was checked, the text, and the
 * reason. Paths are built from UTF-8 text one component at a time through utf8_path, so the same
 * bytes give the same path on every system. The whole-text checks run before any component is
 * joined.
 */
#include "engine/safe_path.h"

#include "engine/errors.h"

#include <algorithm>

namespace norvane::engine {
namespace {

// Bytes 0x00 to 0x1F and DEL count as control characters. The cast keeps bytes 0x80 and above,
// which are negative as plain char on many platforms, from counting, so UTF-8 letters pass.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

[[noreturn]] void refuse(std::string_view what, std::string_view text, std::string_view why) {
    throw UnsafeDocumentError(std::string(what) + " \"" + std::string(text) +
                              "\" is refused: " + std::string(why));
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const std::filesystem::path& path) {
    std::u8string s = path.generic_u8string();
    return std::string(s.begin(), s.end());
}

bool is_safe_path_component(std::string_view id) {
    if (id.empty() || id == "." || id == "..")
        return false;
    if (has_control_character(id))
        return false;
    return id.find_first_of("/\\:") == std::string_view::npos;
}

std::filesystem::path safe_relative_path(std::string_view text, std::string_view what) {
    if (text.empty())
        refuse(what, text, "it is empty");
    if (text.front() == '/')
        refuse(what, text, "it is an absolute path");
    if (text.find(':') != std::string_view::npos)
        refuse(what, text, "it names a drive");
    if (text.find('\\') != std::string_view::npos)
        refuse(what, text, "it contains a backslash");
    if (has_control_character(text))
        refuse(what, text, "it contains control characters");
    std::filesystem::path result;
    std::size_t start = 0;
    // The loop runs while start <= size, so a trailing '/' yields one last, empty part that is
    // refused. For "a/b/" the parts are "a", "b" and "". "a//b" is refused the same way.
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('/', start), text.size());
        std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            refuse(what, text, "it leaves its folder");
        result /= utf8_path(part);
        start = end + 1;
    }
    return result;
}

const std::string& require_path_component(const std::string& id, std::string_view what) {
    if (!is_safe_path_component(id))
        refuse(what, id, "it is not a plain file name");
    return id;
}

// Upper-case digits are refused, so a digest must be written in lower case to pass.
bool is_sha1_hex(std::string_view text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

const std::string& require_web_url(const std::string& url, std::string_view what) {
    if (!starts_with_ci(url, "http://") && !starts_with_ci(url, "https://"))
        refuse(what, url, "only http and https addresses are followed");
    if (has_control_character(url))
        refuse(what, url, "it contains control characters");
    return url;
}

}  // namespace norvane::engine
