/*
 * Test helpers that compare a game folder with what a loopback mirror serves. wanted_files asks
 * the engine's own planning functions, fed with the mirror's manifest, profile and asset index,
 * for every final path a version needs and its expected SHA-1. expect_complete turns that list
 * into gtest expectations, and unverified_final_files only collects files that exist but do not
 * match. expect_runtime_complete walks a runtime folder against the served files, links and
 * folders. files_under lists regular files, so a test can compare a whole folder with the sets
 * these helpers return.
 */
#include "install_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/assets.h"
#include "engine/layout.h"
#include "engine/plan.h"
#include "engine/profile.h"
#include "engine/safe_path.h"
#include "net/hash.h"
#include "support/test_game.h"

namespace norvane::engine::testing {
namespace {

namespace fs = std::filesystem;

// Returns a placeholder instead of hashing when the path is not a regular file, so a missing file
// shows up as a mismatch against the expected digest; the error_code overload keeps the check from
// throwing.
std::string digest(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return "(missing)";
    return net::file_digest(file, net::HashAlgorithm::sha1);
}

std::string relative_name(const fs::path& file, const fs::path& game) {
    // Purely lexical, so it also names files that are absent; rendering as UTF-8 makes the result
    // comparable with the strings files_under collects.
    return path_utf8(file.lexically_relative(game));
}

// Everything a version asks for, as (path, expected SHA-1) pairs; natives entries with an
// empty digest.
std::vector<std::pair<fs::path, std::string>> wanted_files(const fs::path& game,
                                                           const std::string& id,
                                                           const test::GameMirror& mirror,
                                                           const TargetSystem& system) {
    GameLayout layout(game);
    std::vector<std::pair<fs::path, std::string>> wanted;
    const auto& versions = mirror.manifest()["versions"];
    auto entry = std::find_if(versions.begin(), versions.end(),
                              [&](const auto& v) { return v["id"] == id; });
    // The profile is judged by the digest the manifest lists for this id, not by anything in the
    // served profile.
    wanted.emplace_back(layout.profile_path(id), (*entry)["sha1"].get<std::string>());

    VersionProfile profile = parse_version_profile(mirror.profile(id));
    // The expected files come from the same planner the install uses, evaluated for `system`, so
    // library rules decide the list here exactly as they do during an install.
    VersionFiles files = plan_version_files(profile, id, layout, system, mirror.endpoints());
    for (const FileSpec& f : files.downloads)
        wanted.emplace_back(f.path, f.sha1);
    for (const NativesJar& jar : files.natives) {
        std::string stem = path_utf8(jar.jar.stem());
        std::string ext = system.os == "windows" ? ".dll" : ".so";
        // Unpacked natives are expected as one library per natives jar, named after the jar's stem
        // with .dll on Windows and .so elsewhere; their bytes are unknown here, so the empty
        // digest marks them for a presence check only.
        wanted.emplace_back(layout.natives_dir(id) / (stem + ext), "");
    }
    // A profile without an asset index contributes no objects and no copies.
    if (auto index_file = plan_asset_index(profile, layout, mirror.endpoints())) {
        wanted.emplace_back(index_file->path, index_file->sha1);
        AssetIndex index = parse_asset_index(
            nlohmann::json::parse(mirror.asset_index(asset_index_id(profile)).dump()));
        for (const FileSpec& f : plan_asset_objects(index, layout, mirror.endpoints()))
            wanted.emplace_back(f.path, f.sha1);
        // Each copy is checked against the digest of the object it copies.
        for (const AssetCopy& c : plan_asset_copies(index, asset_index_id(profile), layout))
            wanted.emplace_back(c.to, c.sha1);
    }
    return wanted;
}

}  // namespace

// Builds the expected set from every served file, link and folder name and compares it with every
// entry a recursive walk finds, so any extra file, link or folder fails the last check.
void expect_runtime_complete(const fs::path& folder, const test::RuntimeMirror& runtime) {
    std::set<std::string> expected, found;
    for (const auto& [name, bytes] : runtime.files) {
        expected.insert(name);
        EXPECT_EQ(test::read_file_bytes(folder / name), bytes) << name;
#ifndef _WIN32  // Windows files have no executable bit
        bool executable = std::find(runtime.executables.begin(), runtime.executables.end(), name) !=
                          runtime.executables.end();
        // Only the owner's execute bit is compared; group and other bits are not examined.
        EXPECT_EQ(
            (fs::status(folder / name).permissions() & fs::perms::owner_exec) != fs::perms::none,
            executable)
            << name;
#endif
    }
    for (const auto& [name, target] : runtime.links) {
        expected.insert(name);
#ifdef _WIN32
        // A link is placed as a copy of the file it points to (links need rights players lack).
        ASSERT_FALSE(fs::is_symlink(folder / name)) << name;
        EXPECT_EQ(test::read_file_bytes(folder / name),
                  test::read_file_bytes((folder / name).parent_path() / target))
            << name;
#else
        ASSERT_TRUE(fs::is_symlink(folder / name)) << name;
        // The stored target text is compared, so a relative target must be kept relative rather
        // than resolved.
        EXPECT_EQ(fs::read_symlink(folder / name).string(), target);
        // exists follows the link, so this fails when the target is not there.
        EXPECT_TRUE(fs::exists(folder / name)) << "dangling: " << name;
#endif
    }
    for (const std::string& name : runtime.directories)
        expected.insert(name);
    // The walk lists folders as well as files, which is why runtime.directories are added to the
    // expected set.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.insert(path_utf8(entry.path().lexically_relative(folder)));
    EXPECT_EQ(found, expected);
}

std::set<std::string> expect_complete(const fs::path& game, const std::string& id,
                                      const test::GameMirror& mirror, const TargetSystem& system) {
    std::set<std::string> checked;
    for (const auto& [file, sha1] : wanted_files(game, id, mirror, system)) {
        std::string name = relative_name(file, game);
        checked.insert(name);
        // An empty digest marks unpacked natives, which are only required to be present.
        if (sha1.empty()) {
            EXPECT_TRUE(fs::is_regular_file(file)) << "not unpacked: " << name;
        } else {
            EXPECT_EQ(digest(file), sha1) << name;
        }
    }
    return checked;
}

std::set<std::string> unverified_final_files(const fs::path& game, const std::string& id,
                                             const test::GameMirror& mirror,
                                             const TargetSystem& system) {
    std::set<std::string> bad;
    for (const auto& [file, sha1] : wanted_files(game, id, mirror, system)) {
        std::error_code ec;
        // Missing files are not counted here; only a present file whose digest differs, and
        // natives entries are never counted.
        if (!sha1.empty() && fs::exists(file, ec) && digest(file) != sha1)
            bad.insert(relative_name(file, game));
    }
    return bad;
}

std::set<std::string> files_under(const fs::path& folder) {
    std::set<std::string> files;
    std::error_code ec;
    // The error_code forms make a missing folder give an empty set instead of an exception.
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        if (it->is_regular_file())
            files.insert(relative_name(it->path(), folder));
    }
    return files;
}

}  // namespace norvane::engine::testing
