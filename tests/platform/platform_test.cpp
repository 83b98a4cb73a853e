/*
 * Tests the platform layer on the real file system, each test in its own temporary folder: UTF-8
 * conversion of paths, the roaming data and program folders, whole-file replacement with cleanup
 * of stale temporary files, link detection, kept permissions, and loading shared libraries. The
 * local helpers count the entries of a folder and make symbolic links, which some systems or
 * accounts refuse, so the link test may be skipped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/app_identity.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/file_links.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shared_library.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace norvane::platform {
namespace {

using test::read_bytes;
using test::ScopedEnv;

// Counts only the direct entries of a folder; the tests compare it with the expected count to show
// that no temporary file was left behind.
size_t entries_in(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(Paths, Utf8TextAndPathsConvertBothWays) {
    // The text mixes two-, three- and four-byte UTF-8 sequences, so a lossy conversion would
    // change at least one component.
    const std::string text = "C:/Users/J\xC3\xB6rg/\xE2\x82\xAC/\xF0\x9F\x98\x80";
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
    EXPECT_EQ(path_to_utf8(path_from_utf8(text).filename()), "\xF0\x9F\x98\x80");
}

TEST(Paths, RoamingDataFolderIsAppDataElseHome) {
    ScopedEnv home("HOME", "/home/norvane-test");
    {
        ScopedEnv appdata("APPDATA", "/tmp/Roaming \xC3\xA9");
        EXPECT_EQ(path_to_utf8(roaming_data_folder()), "/tmp/Roaming \xC3\xA9");
    }
    // Passing nullptr unsets APPDATA until the end of the test, so the home folder is the
    // fallback; on POSIX, that folder is HOME.
    ScopedEnv no_appdata("APPDATA", nullptr);
#ifndef _WIN32
    EXPECT_EQ(roaming_data_folder(), std::filesystem::path("/home/norvane-test"));
#endif
    EXPECT_EQ(roaming_data_folder(), home_folder());
}

TEST(Paths, ProgramDirHoldsThisTest) {
    // The running test program lives in this folder, under either its POSIX or its Windows file
    // name.
    std::filesystem::path dir = path_from_utf8(program_dir());
    EXPECT_TRUE(std::filesystem::exists(dir / "test_platform") ||
                std::filesystem::exists(dir / "test_platform.exe"))
        << dir;
}

TEST(AtomicFile, ReplacesOrCreatesTheWholeFile) {
    test::TempDir scratch;
    std::filesystem::path file = scratch.path() / "settings";
    replace_file_atomically(file, "first version, rather long");
    EXPECT_EQ(read_bytes(file), "first version, rather long");
    // The new content is shorter than the old, so any bytes left over from the earlier version
    // would show; the hidden option must not change the content.
    replace_file_atomically(file, "second", {.hidden = true});
    EXPECT_EQ(read_bytes(file), "second");
    replace_file_atomically(file, "");
    EXPECT_EQ(read_bytes(file), "");
    // Three writes leave exactly one entry, the file itself.
    EXPECT_EQ(entries_in(scratch.path()), 1u);
}

TEST(AtomicFile, FailureNamesTheFileAndLeavesNothingBehind) {
    test::TempDir scratch;
    std::filesystem::path folder_target = scratch.path() / "a-folder";
    std::filesystem::create_directories(folder_target / "inside");
    try {
        // Asking to replace a folder must throw a system_error whose message names the target.
        replace_file_atomically(folder_target, "content");
        FAIL() << "replacing a folder by a file succeeded";
    } catch (const std::system_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("a-folder"));
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder_target / "inside"));
    // The folder and its contents are untouched, and no temporary file remains beside it.
    EXPECT_EQ(entries_in(scratch.path()), 1u);

    // A missing parent folder is not created, so the write fails.
    EXPECT_THROW(replace_file_atomically(scratch.path() / "missing" / "file", "x"),
                 std::system_error);
}

// No process has this id: beyond every POSIX system's limit, and odd on Windows.
constexpr long kNoProcess = 2147483647;

TEST(AtomicFile, TemporaryFilesOfEndedProcessesGoWhenTheFileIsNextWritten) {
    EXPECT_TRUE(process_running(current_process_id()));
    EXPECT_FALSE(process_running(kNoProcess));
    // Zero and negative ids never count as a running process.
    EXPECT_FALSE(process_running(0));
    EXPECT_FALSE(process_running(-4));

    test::TempDir scratch;
    const std::filesystem::path file = scratch.path() / "settings.json";
    const std::string own = std::to_string(current_process_id());
    const std::string dead = std::to_string(kNoProcess);
    // Only names of the form file.pid.number.tmp count as stale, and only when that process has
    // ended. Each shape kept below differs from that form in one way, or belongs to a live process
    // or to another file.
    std::vector<std::string> kept = {
        "settings.json." + own + ".3.tmp",  // this process's own: never stale
        "settings.json.tmp",
        "settings.json." + dead + ".tmp",
        "settings.json.x" + dead + ".1.tmp",
        "settings.json." + dead + ".1.tmp.bak",
        "other.json." + dead + ".0.tmp",  // another file's: left to its own next write
    };
#ifndef _WIN32
    kept.push_back("settings.json.1.0.tmp");  // a live process of another user
#endif
    const std::vector<std::string> stale = {"settings.json." + dead + ".0.tmp",
                                            "settings.json." + dead + ".17.tmp"};
    // All of the names are written before the single replace, which must remove the stale ones and
    // no others.
    for (const auto& names : {kept, stale}) {
        for (const std::string& name : names)
            std::ofstream(scratch.path() / name) << "partial";
    }
    replace_file_atomically(file, "whole");
    EXPECT_EQ(read_bytes(file), "whole");
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(scratch.path() / name)) << name;
    for (const std::string& name : stale)
        EXPECT_FALSE(std::filesystem::exists(scratch.path() / name)) << name;
    // The replaced file plus every kept name.
    EXPECT_EQ(entries_in(scratch.path()), kept.size() + 1);
}

// A symbolic link at `link` to `target`; false when this system or account makes none. (The
// standard library of the Windows cross build makes no links, so Windows asks the system.
// Wine reports success but makes nothing: the entry must be there afterwards.)
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link,
               bool folder) {
#ifdef _WIN32
    // This flag, written as a number, lets an account without administrator rights make a link
    // where the system allows it.
    const DWORD allow_unprivileged = 0x2;
    const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), kind | allow_unprivileged) != 0 &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::error_code ec;
    if (folder) {
        std::filesystem::create_directory_symlink(target, link, ec);
    } else {
        std::filesystem::create_symlink(target, link, ec);
    }
    return !ec;
#endif
}

TEST(FileLinks, OnlyTheLinkItselfCountsAsALink) {
    test::TempDir scratch;
    const std::filesystem::path folder = scratch.path() / "folder";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "file") << "x";
    EXPECT_FALSE(is_link(folder));
    EXPECT_FALSE(is_link(folder / "file"));
    EXPECT_FALSE(is_link(scratch.path() / "missing"));

    // If even the folder link cannot be made, the test is skipped; after that, both file links are
    // required to work.
    if (!make_link(folder, scratch.path() / "to-folder", true)) {
        GTEST_SKIP() << "this system makes no links here";
    }
    ASSERT_TRUE(make_link(folder / "file", scratch.path() / "to-file", false));
    // The target of this link does not exist, yet it still counts as a link, because only the link
    // entry itself is examined.
    ASSERT_TRUE(make_link(scratch.path() / "gone", scratch.path() / "dangling", false));
    EXPECT_TRUE(is_link(scratch.path() / "to-folder"));
    EXPECT_TRUE(is_link(scratch.path() / "to-file"));
    EXPECT_TRUE(is_link(scratch.path() / "dangling"));
}

#ifndef _WIN32
TEST(AtomicFile, KeepsThePermissionsOfTheReplacedFile) {
    test::TempDir scratch;
    std::filesystem::path file = scratch.path() / "private";
    replace_file_atomically(file, "one");
    // Narrowing the file to owner-only access means the next replacement must carry these bits
    // over instead of applying the defaults.
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    replace_file_atomically(file, "two");
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}
#endif

}  // namespace
}  // namespace norvane::platform

namespace norvane::platform {
namespace {

#ifdef _WIN32
// A library present on every system of this kind, and a function in it that takes no arguments.
constexpr const char* kSystemLibrary = "kernel32.dll";
constexpr const char* kSystemFunction = "GetTickCount";
using SystemFunction = DWORD WINAPI();
#else
constexpr const char* kSystemLibrary = "libz.so.1";
constexpr const char* kSystemFunction = "zlibVersion";
using SystemFunction = const char*();
#endif

TEST(SharedLibrary, FindsFunctionsAndNamesWhatIsMissing) {
    SharedLibrary library(kSystemLibrary);
    auto* function = library.function<SystemFunction>(kSystemFunction);
    ASSERT_NE(function, nullptr);
    (void)function();
    // The moved-to object keeps the library's name and can still look up its functions.
    SharedLibrary moved(std::move(library));
    EXPECT_EQ(moved.name(), kSystemLibrary);
    EXPECT_NE(moved.function<SystemFunction>(kSystemFunction), nullptr);

    try {
        (void)moved.function<SystemFunction>("norvane_no_such_function");
        FAIL() << "a missing function was found";
    } catch (const SharedLibraryError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("norvane_no_such_function"));
    }
    try {
        // A library that cannot be opened throws from the constructor, with a message naming the
        // file.
        SharedLibrary missing("norvane-no-such-library.so");
        FAIL() << "a missing library was opened";
    } catch (const SharedLibraryError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Could not load norvane-no-such-library.so"));
    }
}

}  // namespace
}  // namespace norvane::platform
