/*
 * Carries out the folder work for installed mods and resource packs: filtering and sorting
 * entries, the name rules, delete, rename and copy-in. Each operation on an entry first checks its
 * name with check_plain_entry_name and only then joins it to the folder. Every filesystem error
 * becomes a ContentFileError through fail, and the text names the path involved. Deletion goes
 * through remove_tree, which descends into real folders but removes links as they are. An upload
 * is written under a random hidden name beside its target and renamed over it only when the copy
 * is complete.
 */
#include "ui/content_library.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <system_error>

#include "platform/file_links.h"
#include "platform/paths.h"

namespace norvane::ui {
namespace fs = std::filesystem;
namespace {

// The same characters that isspace accepts in the C locale.
constexpr std::string_view kBlanks = " \t\n\r\f\v";

[[noreturn]] void fail(const std::error_code& ec, const fs::path& path) {
    throw ContentFileError(ec.message() + ": '" + platform::path_to_utf8(path) + "'");
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "  Pack 1 \n" gives "Pack 1"; text made only of blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Removes path; when it is a real folder (not a link to one), everything inside it first.
// The link test does not rely on symlink_status alone: the standard library of the Windows
// cross build follows links there, junctions included.
void remove_tree(const fs::path& path) {
    std::error_code ec;
    // symlink_status describes a link itself, so a dangling link is still found and removed. A
    // missing path is an error here.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
        fail(ec, path);
    }
    if (fs::is_directory(status) && !platform::is_link(path)) {
        // Children are collected before any is removed, because removing entries during directory
        // iteration leaves the iterator's behaviour unspecified.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            children.push_back(it->path());
        }
        if (ec) {
            fail(ec, path);
        }
        for (const fs::path& child : children) {
            remove_tree(child);
        }
    }
    // remove returns false without an error when nothing was there, which is not treated as a
    // failure.
    if (!fs::remove(path, ec) && ec) {
        fail(ec, path);
    }
}

// A name beside `name` in its folder that no other upload uses.
std::string upload_temp_name(const std::string& name) {
    // One generator per thread, seeded once from random_device, so concurrent uploads never share
    // generator state. The 64 bits become 16 hex digits, lowest nibble first. For "a.jar" the
    // result has the form ".a.jar.upload-" followed by 16 hex digits; it ends with neither ".jar"
    // nor ".zip", so a listing never shows it.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t tag = random();
    char hex[17];
    for (int i = 0; i < 16; ++i) {
        hex[i] = "0123456789abcdef"[(tag >> (4 * i)) & 0xF];
    }
    hex[16] = '\0';
    return "." + name + ".upload-" + hex;
}

}  // namespace

std::string_view content_folder_name(ContentKind kind) {
    return kind == ContentKind::mods ? "mods" : "resourcepacks";
}

fs::path content_folder(const std::string& minecraft_dir, ContentKind kind) {
    return platform::path_from_utf8(minecraft_dir) /
           platform::path_from_utf8(content_folder_name(kind));
}

bool is_installed_item(ContentKind kind, std::string_view name, bool is_folder) {
    if (kind == ContentKind::mods) {
        return ends_with(name, ".jar");
    }
    return is_folder || ends_with(name, ".zip");
}

std::vector<InstalledItem> list_installed_items(const fs::path& folder, ContentKind kind) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        fail(ec, folder);
    }
    std::vector<InstalledItem> items;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // type_ec is not checked: an entry whose type cannot be read counts as a file, so for
        // packs it is listed only if it ends with ".zip".
        std::error_code type_ec;
        const bool is_folder = it->is_directory(type_ec);
        std::string name = platform::path_to_utf8(it->path().filename());
        if (is_installed_item(kind, name, is_folder)) {
            items.push_back({std::move(name), is_folder});
        }
    }
    if (ec) {
        fail(ec, folder);
    }
    // std::string compares its chars as unsigned bytes, and UTF-8 byte order is code-point
    // order.
    std::sort(items.begin(), items.end(),
              [](const InstalledItem& a, const InstalledItem& b) { return a.name < b.name; });
    return items;
}

std::string name_extension(std::string_view name) {
    // Leading dots are skipped before the last dot is found. "..zip" has first = 2 and last dot =
    // 1, so it gives "". "a." gives ".".
    const auto first = name.find_first_not_of('.');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < first) {
        return {};
    }
    return std::string(name.substr(dot));
}

std::string renamed_entry_name(ContentKind kind, std::string_view old_name,
                               std::string_view typed) {
    std::string name(trimmed(typed));
    // Mods always get ".jar". A pack keeps its old extension, so old "Faith.zip" with typed "
    // Faith 2 " gives "Faith 2.zip". A folder pack without a dot gains nothing.
    const std::string extension = kind == ContentKind::mods ? ".jar" : name_extension(old_name);
    if (!extension.empty() && !ends_with(name, extension)) {
        name += extension;
    }
    return name;
}

void check_plain_entry_name(std::string_view name) {
    // The explicit length of 3 makes the NUL part of the set; the single-argument view would stop
    // at that NUL and search only for the two slashes.
    bool plain = !name.empty() && name != "." && name != ".." &&
                 name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
#ifdef _WIN32
    // "C:name" names a path relative to the current folder of drive C.
    plain = plain && name.find(':') == std::string_view::npos;
#endif
    if (!plain) {
        throw ContentFileError("'" + std::string(name) +
                               "' is not a valid name: a name cannot be empty, '.' or '..', "
                               "or contain a path separator");
    }
}

void delete_entry(const fs::path& folder, const std::string& name, ContentKind kind) {
    check_plain_entry_name(name);
    const fs::path path = folder / platform::path_from_utf8(name);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
        fail(ec, path);
    }
    // The status is the link's own, so a mods entry that is a link to a folder is not a directory
    // here and is removed as a link. A real folder in mods is refused.
    if (fs::is_directory(status) && kind != ContentKind::resourcepacks) {
        fail(std::make_error_code(std::errc::is_a_directory), path);
    }
    remove_tree(path);
}

void rename_entry(const fs::path& folder, const std::string& old_name,
                  const std::string& new_name) {
    check_plain_entry_name(old_name);
    check_plain_entry_name(new_name);
    const fs::path from = folder / platform::path_from_utf8(old_name);
    const fs::path to = folder / platform::path_from_utf8(new_name);
    std::error_code ec;
    // symlink_status makes a dangling link at the target count as existing. When old and new names
    // are identical, same_entry is false, so renaming an entry to its own name reports a clash.
    if (fs::exists(fs::symlink_status(to, ec))) {
        // On a file system that ignores case, a change of case only names the entry itself.
        const bool same_entry = old_name != new_name && fs::equivalent(from, to, ec);
        if (!same_entry) {
            throw ContentFileError("An entry named '" + new_name + "' already exists: '" +
                                   platform::path_to_utf8(to) + "'");
        }
    }
    // The existence check above is what prevents replacement, since rename itself replaces an
    // existing file.
    fs::rename(from, to, ec);
    if (ec) {
        fail(ec, from);
    }
}

std::string copy_into_folder(const fs::path& source, const fs::path& folder) {
    const std::string name = platform::path_to_utf8(source.filename());
    check_plain_entry_name(name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        fail(ec, folder);
    }
    const fs::path target = folder / source.filename();
    // When the target does not exist, equivalent fails into ec and returns false, so the copy goes
    // ahead. copy_file then resets ec.
    if (fs::equivalent(source, target, ec)) {
        throw ContentFileError("'" + platform::path_to_utf8(source) + "' and '" +
                               platform::path_to_utf8(target) + "' are the same file");
    }
    const fs::path temp = folder / platform::path_from_utf8(upload_temp_name(name));
    // copy_options::none fails rather than overwrite, which the fresh random name avoids. A
    // partial temp file is removed before throwing.
    fs::copy_file(source, temp, fs::copy_options::none, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw ContentFileError(ec.message() + ": '" + platform::path_to_utf8(source) + "' -> '" +
                               platform::path_to_utf8(target) + "'");
    }
    // The rename replaces an existing target in one step, so readers see either the old file or
    // the complete new one.
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        fail(ec, target);
    }
    return name;
}

}  // namespace norvane::ui
