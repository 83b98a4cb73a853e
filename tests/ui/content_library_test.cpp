// The file rules behind the installed views: what counts as an item and in which order,
// the rename rule, the refusal of names that leave the folder, and the delete, rename and
// upload operations on a real folder.
#include "ui/content_library.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace norvane::ui {
namespace {

namespace fs = std::filesystem;

// Writes the bytes through a temporary stream that closes at the end of the statement. Unlike the
// window tests' helper, it makes no parent folders, so each caller creates the folder first.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// missing file never equals a non-empty expected content.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory iteration order is unspecified, so the names are sorted before being compared with a
// literal list. Byte order puts uppercase first, so "Faithful 2" comes before "b.zip".
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh temporary folder, which QTemporaryDir removes when the fixture is
// destroyed. The mods and resourcepacks paths are only derived from it; the test or the code under
// test creates them.
class ContentLibraryTest : public ::testing::Test {
  protected:
    fs::path root() const { return dir_.path().toStdString(); }
    fs::path mods() const { return root() / "mods"; }
    fs::path packs() const { return root() / "resourcepacks"; }

  private:
    QTemporaryDir dir_;
};

TEST_F(ContentLibraryTest, ListsTheItemsOfEachKindInCodePointOrder) {
    // content_folder joins the game folder and the kind's folder name, here root/mods.
    EXPECT_EQ(content_folder(root().string(), ContentKind::mods), mods());
    // A missing folder is created and lists nothing.
    EXPECT_TRUE(list_installed_items(mods(), ContentKind::mods).empty());
    EXPECT_TRUE(fs::is_directory(mods()));

    // Only names ending in the exact lowercase ".jar" count as mods. "Example.JAR", "notes.txt",
    // "pack.zip" and "plain folder" are left out, but the folder "folder.jar" is listed.
    for (const char* name : {"b.jar", "B.jar", "a.jar", "10.jar", "9.jar", "Example.JAR",
                             "notes.txt", "pack.zip", "\xc3\xa9t\xc3\xa9.jar", "_x.jar"}) {
        write_file(mods() / name, "x");
    }
    fs::create_directories(mods() / "folder.jar");
    fs::create_directories(mods() / "plain folder");
    // The order is code point order, not natural or case-insensitive order: '1' (0x31) < '9'
    // (0x39) < 'B' (0x42) < '_' (0x5F) < 'a' (0x61). So "10.jar" precedes "9.jar", and "B.jar"
    // precedes "_x.jar" and "a.jar". The name with non-ASCII leading bytes comes last. The second
    // field is true only for the folder.
    const std::vector<InstalledItem> mod_items{
        {"10.jar", false}, {"9.jar", false}, {"B.jar", false},     {"_x.jar", false},
        {"a.jar", false},  {"b.jar", false}, {"folder.jar", true}, {"\xc3\xa9t\xc3\xa9.jar", false},
    };
    EXPECT_EQ(list_installed_items(mods(), ContentKind::mods), mod_items);

    // In the resource packs folder every folder is an item, whatever its name. Files count only
    // with the exact ".zip" ending, so "pack.ZIP" and "other.jar" are left out.
    fs::create_directories(packs() / "Faithful");
    fs::create_directories(packs() / "Pack 1.2");
    for (const char* name : {"pack.zip", "pack.ZIP", "other.jar", "Zed.zip"}) {
        write_file(packs() / name, "x");
    }
    fs::create_directories(root() / "outside");
    // A link to a folder outside is listed as a folder ("linked", true), just like a real one.
    fs::create_directory_symlink(root() / "outside", packs() / "linked");
    // This is code point order again: 'F' < 'P' < 'Z' < 'l' < 'p', so the capitalised names come
    // before "linked" and "pack.zip".
    const std::vector<InstalledItem> pack_items{
        {"Faithful", true}, {"Pack 1.2", true},  {"Zed.zip", false},
        {"linked", true},   {"pack.zip", false},
    };
    EXPECT_EQ(list_installed_items(packs(), ContentKind::resourcepacks), pack_items);
}

TEST_F(ContentLibraryTest, ListingFailsWhenTheFolderCannotBeMade) {
    // A regular file occupies the mods path, so the folder cannot be created. Listing then reports
    // ContentFileError instead of returning an empty list.
    write_file(root() / "mods", "a file where the folder belongs");
    EXPECT_THROW(list_installed_items(mods(), ContentKind::mods), ContentFileError);
}

// One row of the rename rule: the kind, the current name, what the user typed, and the name the
// rule must produce.
struct RenameCase {
    ContentKind kind;
    std::string old_name;
    std::string typed;
    std::string expected;
};

TEST(RenameRule, GivesTheNewName) {
    const auto mods = ContentKind::mods;
    const auto packs = ContentKind::resourcepacks;
    // The typed text is trimmed, then the old name's extension is appended unless the text already
    // ends with it, compared case-sensitively; "Better.JAR" becomes "Better.JAR.jar". The
    // extension starts at the last dot, so "Pack 1.2" keeps ".2" and "..two.dots" keeps ".dots". A
    // name with only a leading dot (".hidden") or no dot ("Faithful") has none.
    const std::vector<RenameCase> cases{
        {mods, "old.jar", "Better", "Better.jar"},
        {mods, "old.jar", "Better.jar", "Better.jar"},
        {mods, "old.jar", "Better.JAR", "Better.JAR.jar"},
        {mods, "old.jar", "  Better \t", "Better.jar"},
        {packs, "pack.zip", "new", "new.zip"},
        {packs, "pack.zip", "new.zip", "new.zip"},
        {packs, "pack.zip", "new.ZIP", "new.ZIP.zip"},
        {packs, "Faithful", "Faithful 2", "Faithful 2"},
        {packs, "Pack 1.2", "Other", "Other.2"},
        {packs, "Pack 1.2", "Other.2", "Other.2"},
        {packs, ".hidden", "shown", "shown"},
        {packs, "..two.dots", "x", "x.dots"},
        {packs, "a.b.zip", " c ", "c.zip"},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.old_name + " <- '" + c.typed + "'");
        EXPECT_EQ(renamed_entry_name(c.kind, c.old_name, c.typed), c.expected);
    }
    EXPECT_EQ(name_extension("Pack 1.2"), ".2");
    // A name made only of dots has no extension, so "..." gives an empty string.
    EXPECT_EQ(name_extension("..."), "");
}

TEST(PlainEntryNames, RefuseEverythingThatLeavesTheFolder) {
    // The last name is built with an explicit length of 7 so that the embedded NUL stays in the
    // string; from the literal alone it would end at "a". The other names are empty, pure dots,
    // contain a separator of either kind, or are absolute.
    const std::vector<std::string> refused{
        "", ".", "..", "../x.jar", "sub/x.jar", "..\\x.jar", "/x.jar", std::string("a\0b.jar", 7)};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(check_plain_entry_name(name), ContentFileError);
    }
    // Dots are refused only as a whole name, so "...jar", "a..b.zip" and a leading dot pass; so
    // does a space.
    for (const char* name : {"x.jar", "...jar", "a..b.zip", ".hidden", "Faithful 2"}) {
        EXPECT_NO_THROW(check_plain_entry_name(name)) << name;
    }
}

TEST_F(ContentLibraryTest, RenameNeverReplacesAnExistingEntryNorLeavesTheFolder) {
    fs::create_directories(packs() / "Faithful");
    write_file(packs() / "a.zip", "A");
    write_file(packs() / "b.zip", "B");

    // Each call is refused for a different reason: the target exists as a file or as a folder, a
    // folder would take a file's name, the target leaves the folder or is "..", or the source does
    // not exist.
    EXPECT_THROW(rename_entry(packs(), "a.zip", "b.zip"), ContentFileError);
    EXPECT_THROW(rename_entry(packs(), "a.zip", "Faithful"), ContentFileError);
    EXPECT_THROW(rename_entry(packs(), "Faithful", "b.zip"), ContentFileError);
    EXPECT_THROW(rename_entry(packs(), "a.zip", "../a.zip"), ContentFileError);
    EXPECT_THROW(rename_entry(packs(), "Faithful", ".."), ContentFileError);
    EXPECT_THROW(rename_entry(packs(), "gone.zip", "c.zip"), ContentFileError);
    // After the refusals, nothing was moved or overwritten. No entry appeared in the parent folder
    // from the "../a.zip" attempt either.
    EXPECT_EQ(names_in(packs()), (std::vector<std::string>{"Faithful", "a.zip", "b.zip"}));
    EXPECT_EQ(read_file(packs() / "a.zip"), "A");
    EXPECT_EQ(read_file(packs() / "b.zip"), "B");
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"resourcepacks"}));

    // Renaming keeps the content: "c.zip" holds the bytes written as "a.zip".
    rename_entry(packs(), "Faithful", "Faithful 2");
    rename_entry(packs(), "a.zip", "c.zip");
    EXPECT_EQ(names_in(packs()), (std::vector<std::string>{"Faithful 2", "b.zip", "c.zip"}));
    EXPECT_EQ(read_file(packs() / "c.zip"), "A");
}

TEST_F(ContentLibraryTest, DeleteRemovesAPackTreeWithoutFollowingLinks) {
    const fs::path outside = root() / "outside";
    fs::create_directories(outside / "deep");
    write_file(outside / "keep.txt", "keep");
    write_file(outside / "deep" / "keep.txt", "keep");

    fs::create_directories(packs() / "Pack" / "assets" / "minecraft");
    write_file(packs() / "Pack" / "pack.mcmeta", "{}");
    write_file(packs() / "Pack" / "assets" / "minecraft" / "a.png", "png");
    // Links inside the pack, one to a folder and one to a file, point into the outside tree.
    // Deleting the pack must remove the links themselves and leave their targets intact.
    fs::create_directory_symlink(outside, packs() / "Pack" / "assets" / "link");
    fs::create_symlink(outside / "keep.txt", packs() / "Pack" / "file-link.txt");
    // A top-level link to a folder is deleted as a link; the folder it points at is not emptied.
    fs::create_directory_symlink(outside, packs() / "Linked");
    write_file(packs() / "x.zip", "zip");

    delete_entry(packs(), "Pack", ContentKind::resourcepacks);
    delete_entry(packs(), "Linked", ContentKind::resourcepacks);
    delete_entry(packs(), "x.zip", ContentKind::resourcepacks);
    EXPECT_TRUE(fs::is_empty(packs()));
    EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
    EXPECT_EQ(read_file(outside / "deep" / "keep.txt"), "keep");

    // Deleting again fails because the entry is gone, and ".." is refused even when the folder
    // given is the root.
    EXPECT_THROW(delete_entry(packs(), "x.zip", ContentKind::resourcepacks), ContentFileError);
    EXPECT_THROW(delete_entry(root(), "..", ContentKind::resourcepacks), ContentFileError);
    // A mod is a file: a folder of the mods folder is not removed with its content.
    fs::create_directories(mods() / "odd.jar");
    write_file(mods() / "odd.jar" / "inside", "x");
    EXPECT_THROW(delete_entry(mods(), "odd.jar", ContentKind::mods), ContentFileError);
    EXPECT_TRUE(fs::exists(mods() / "odd.jar" / "inside"));
}

TEST_F(ContentLibraryTest, UploadReplacesByACompleteCopyOrLeavesTheTargetAsItWas) {
    const fs::path source = root() / "downloads" / "sodium.jar";
    fs::create_directories(source.parent_path());
    write_file(source, "new bytes");

    // The folder is created; a file of the name is replaced.
    EXPECT_EQ(copy_into_folder(source, mods()), "sodium.jar");
    EXPECT_EQ(read_file(mods() / "sodium.jar"), "new bytes");
    write_file(source, "newer bytes");
    // A second copy of the same name overwrites the first one.
    copy_into_folder(source, mods());
    EXPECT_EQ(read_file(mods() / "sodium.jar"), "newer bytes");

    // A file cannot be copied onto itself; a source that cannot be read replaces nothing.
    EXPECT_THROW(copy_into_folder(mods() / "sodium.jar", mods()), ContentFileError);
    fs::create_directories(root() / "downloads" / "folder.jar");
    write_file(mods() / "folder.jar", "kept");
    // A folder as the source fails, and the existing target of that name keeps its bytes.
    EXPECT_THROW(copy_into_folder(root() / "downloads" / "folder.jar", mods()), ContentFileError);
    EXPECT_THROW(copy_into_folder(root() / "downloads" / "missing.jar", mods()), ContentFileError);
    // A source ending in ".." is refused before anything is written.
    EXPECT_THROW(copy_into_folder(root() / "downloads" / "..", mods()), ContentFileError);
    EXPECT_EQ(read_file(mods() / "sodium.jar"), "newer bytes");
    EXPECT_EQ(read_file(mods() / "folder.jar"), "kept");
    // The listing also shows that the failed copies left no temporary or partial file in the
    // folder.
    EXPECT_EQ(names_in(mods()), (std::vector<std::string>{"folder.jar", "sodium.jar"}));
}

}  // namespace
}  // namespace norvane::ui
