// The installed mods and resource packs of the game folder: which folder entries count as
// installed items, their order, the rename rule, and the file operations behind the
// installed views (delete, rename, upload copy). Qt-free.
//
// Entry names are UTF-8 text on every system (on POSIX systems, the bytes of the name); paths
// and texts are converted by platform::path_from_utf8 and platform::path_to_utf8.
// Every operation acts on one plain entry name of its folder: a name that could reach
// outside the folder is refused before anything is touched.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::ui {

// The two families of installed content.
enum class ContentKind { mods, resourcepacks };

// A failed file operation; the text says what went wrong and is shown to the user.
class ContentFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "mods" or "resourcepacks".
std::string_view content_folder_name(ContentKind kind);
// The kind's folder inside the game folder.
std::filesystem::path content_folder(const std::string& minecraft_dir, ContentKind kind);

// Mods are the entries whose name ends with ".jar"; packs are the entries whose name ends
// with ".zip" and every sub-folder. The endings are compared case-sensitively.
bool is_installed_item(ContentKind kind, std::string_view name, bool is_folder);

struct InstalledItem {
    std::string name;
    bool is_folder = false;

    bool operator==(const InstalledItem&) const = default;
};

// Creates the folder (with missing parents) when it does not exist, and lists its installed
// items sorted by name in plain code-point order (upper case before lower case, digits as
// characters). A link to a folder counts as a sub-folder. Throws ContentFileError.
std::vector<InstalledItem> list_installed_items(const std::filesystem::path& folder,
                                                ContentKind kind);

// The extension of a name: from its last dot to the end, dots at the very start of the name
// not counting; empty when there is no such dot ("Pack 1.2" -> ".2", ".hidden" -> "").
std::string name_extension(std::string_view name);

// The name a rename gives an entry from the text the user typed (not empty): the text
// trimmed of blanks at both ends, then for mods ".jar" appended unless it already ends so;
// for packs the old name's extension appended unless it is empty or the text already ends
// with it.
std::string renamed_entry_name(ContentKind kind, std::string_view old_name, std::string_view typed);

// Throws ContentFileError unless name is a plain entry name of a folder: not empty, not "."
// or "..", and without a path separator.
void check_plain_entry_name(std::string_view name);

// Removes the entry. A pack sub-folder goes with everything inside it; a link (on Windows also
// a junction), wherever it lies inside that tree, is removed itself and never followed, so
// nothing outside the folder is touched. Throws ContentFileError.
void delete_entry(const std::filesystem::path& folder, const std::string& name, ContentKind kind);

// Renames the entry inside its folder. An existing entry of the new name is never replaced:
// the rename fails instead. Throws ContentFileError.
void rename_entry(const std::filesystem::path& folder, const std::string& old_name,
                  const std::string& new_name);

// Copies the file's content into the folder (created when missing) under the file's own
// name, replacing a file of that name. The copy is written beside the target first and moved
// over it only when complete, so a failed copy leaves an existing file as it was. Copying a
// file onto itself fails. Returns the name written. Throws ContentFileError.
std::string copy_into_folder(const std::filesystem::path& source,
                             const std::filesystem::path& folder);

}  // namespace norvane::ui
