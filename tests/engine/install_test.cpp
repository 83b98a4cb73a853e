// Installing versions from a loopback mirror of the real profiles and asset indexes.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <mutex>

#include "engine/errors.h"
#include "engine/inherit.h"
#include "engine/installer.h"
#include "engine/layout.h"
#include "engine/safe_path.h"
#include "engine/unzip.h"
#include "engine/versions.h"
#include "install_check.h"
#include "net/hash.h"
#include "support/game_mirror.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using testing::expect_complete;
using testing::files_under;
using testing::TempFolder;
using Json = nlohmann::ordered_json;

// Cuts the pause between download retries to 5 ms, so the fault tests that force several retries
// stay fast; every other option keeps its default.
InstallOptions quick_options() {
    InstallOptions options;
    options.download.retry_delay = std::chrono::milliseconds(5);
    return options;
}

// Keeps the order get_installed_versions gives; the first test expects 1.12.2, 1.20.1, 1.8.9,
// which is string order rather than release order.
std::vector<std::string> installed_ids(const fs::path& game) {
    std::vector<std::string> ids;
    for (const auto& v : get_installed_versions(game))
        ids.push_back(v.id);
    return ids;
}

// Records what the installer reports.
struct Reports {
    std::vector<std::string> statuses;
    std::vector<std::int64_t> progress, max;
    // Each callback captures this, so the Reports object must outlive every install that is handed
    // the record.
    CallbackRecord record() {
        return {[this](const std::string& s) { statuses.push_back(s); },
                [this](std::int64_t v) { progress.push_back(v); },
                [this](std::int64_t v) { max.push_back(v); }};
    }
};

TEST(Install, FreshGameFolderReceivesThreeReleasesCompleteAndVerified) {
    test::GameMirror mirror;
    TempFolder game;
    std::set<std::string> expected;
    // All three releases go into the same folder, so libraries and objects they share are
    // downloaded once and checked by each release.
    for (const char* id : {"1.20.1", "1.12.2", "1.8.9"}) {
        install_minecraft_version(id, game.path(), {}, mirror.endpoints(), quick_options());
        auto files = expect_complete(game.path(), id, mirror);
        expected.insert(files.begin(), files.end());
    }
    // Nothing else: no temporary, staged or stray file is left behind.
    EXPECT_EQ(files_under(game.path()), expected);
    EXPECT_EQ(installed_ids(game.path()), (std::vector<std::string>{"1.12.2", "1.20.1", "1.8.9"}));
    // 1.20.1 loads its natives from the class path; the folder is there for LWJGL to use.
    EXPECT_TRUE(fs::is_directory(GameLayout(game.path()).natives_dir("1.20.1")));
    EXPECT_TRUE(fs::is_empty(GameLayout(game.path()).natives_dir("1.20.1")));
}

TEST(Install, OldLayoutsAndAddressesLeftPublicInTheDocuments) {
    // The documents keep Mojang's public addresses: only the endpoints table leads to the mirror.
    test::GameMirrorOptions options;
    options.public_urls = true;
    test::GameMirror mirror(options);
    // Confirms the premise: the served profile still names a public address, so reaching the
    // mirror proves the endpoints table was used.
    ASSERT_TRUE(
        mirror.profile("1.6.4")["downloads"]["client"]["url"].get<std::string>().starts_with(
            "https://launcher.mojang.com/"));
    TempFolder game;
    for (const char* id : {"1.6.4", "1.7.10"}) {
        install_minecraft_version(id, game.path(), {}, mirror.endpoints(), quick_options());
        expect_complete(game.path(), id, mirror);
    }
    // The legacy index is "virtual": every name has its copy, 1120 names for 596 objects.
    EXPECT_EQ(files_under(game.path() / "assets" / "virtual" / "legacy").size(), 1120u);
}

TEST(Install, ReportsProgressAndReusesVerifiedFiles) {
    test::GameMirror mirror;
    TempFolder game;
    Reports first;
    install_minecraft_version("1.8.9", game.path(), first.record(), mirror.endpoints(),
                              quick_options());
    EXPECT_EQ(first.statuses.front(), "Reading the version list...");
    EXPECT_EQ(first.statuses.back(), "Installed 1.8.9");
    EXPECT_NE(std::find(first.statuses.begin(), first.statuses.end(), "Unpacking natives..."),
              first.statuses.end());
    // Asserted so that max.back() below is never read from an empty vector.
    ASSERT_FALSE(first.max.empty());
    // The last batch: client, the libraries and natives jars of this system (33 on Linux; 35
    // on Windows, whose rules admit two more), logging configuration, 722 objects.
#ifdef _WIN32
    constexpr std::int64_t kJars = 35;
#else
    constexpr std::int64_t kJars = 33;
#endif
    // On Linux 1 + 33 + 1 + 722 = 757 files; on Windows 1 + 35 + 1 + 722 = 759.
    EXPECT_EQ(first.max.back(), 1 + kJars + 1 + 722);
    EXPECT_EQ(first.progress.back(), first.max.back());
    // The last five reported progress values must not go backwards; this needs at least five
    // progress reports.
    EXPECT_TRUE(std::is_sorted(first.progress.end() - 5, first.progress.end()));

    // Everything present and verified: only the manifest is asked for again.
    std::size_t before = mirror.server().request_count();
    install_minecraft_version("1.8.9", game.path(), {}, mirror.endpoints(), quick_options());
    EXPECT_EQ(mirror.server().request_count(), before + 1);

    // A damaged library and a lost object are fetched again, and nothing else.
    GameLayout layout(game.path());
    fs::path library = layout.libraries_dir() / "com/mojang/netty/1.8.8/netty-1.8.8.jar";
    // Opening with in and without trunc overwrites the first two bytes in place and keeps the
    // file's size, so only the digest check can notice the damage.
    std::ofstream(library, std::ios::binary | std::ios::in) << "XX";
    const Json& objects = mirror.asset_index("1.8")["objects"];
    // The first object listed in the index is the one removed.
    std::string hash = objects.begin().value()["hash"];
    fs::remove(layout.asset_object_path(hash));
    before = mirror.server().request_count();
    install_minecraft_version("1.8.9", game.path(), {}, mirror.endpoints(), quick_options());
    // Three requests: the manifest, the damaged library and the lost object.
    EXPECT_EQ(mirror.server().request_count(), before + 3);
    expect_complete(game.path(), "1.8.9", mirror);

    // Without a network an installed release is checked from its own profile; one that is
    // not installed needs the version list.
    mirror.server().set_reach(test::Reach::refusing);
    install_minecraft_version("1.8.9", game.path(), {}, mirror.endpoints(), quick_options());
    EXPECT_THROW(
        install_minecraft_version("1.12.2", game.path(), {}, mirror.endpoints(), quick_options()),
        InstallError);
}

TEST(Install, SurvivesDropsErrorsThrottlingWrongBytesAndStalls) {
    test::GameMirror mirror;
    test::Faults drops;
    // The resources service drops its first two responses after the first 5 units and sends wrong
    // bytes twice, so both retry paths are used.
    drops.drop_times = 2;
    drops.drop_after = 5;
    drops.corrupt_times = 2;
    mirror.set_faults(test::GameMirror::Service::resources, drops);
    test::Faults errors;
    errors.error_times = 2;
    errors.throttle_times = 2;
    // Two server errors and two throttled answers; a retry_after of "0" means the throttled
    // retries need not wait.
    errors.retry_after = "0";
    mirror.set_faults(test::GameMirror::Service::libraries, errors);
    test::Faults stall;
    stall.stall_times = 1;
    stall.stall_after = 3;  // until released: only the stall timeout ends it
    mirror.set_faults(test::GameMirror::Service::launcher, stall);

    InstallOptions options = quick_options();
    // The 300 ms stall timeout is what ends the stalled launcher request, so a retry can fetch it.
    options.download.stall_timeout = std::chrono::milliseconds(300);
    TempFolder game;
    install_minecraft_version("1.8.9", game.path(), {}, mirror.endpoints(), options);
    auto expected = expect_complete(game.path(), "1.8.9", mirror);
    // Besides verifying, retries must leave no partial or temporary files behind.
    EXPECT_EQ(files_under(game.path()), expected);
    // Lets the stalled response end, since during the install only the stall timeout ended it.
    mirror.server().release_stalls();
}

TEST(Install, PermanentFailureNamesFileAndHostAndLeavesNoPartialFile) {
    test::GameMirror mirror;
    test::Faults down;
    // Libraries always answer 503 and resources always drop after 7 units, so neither service can
    // ever succeed.
    down.error_times = test::Faults::kAlways;
    down.error_status = 503;
    mirror.set_faults(test::GameMirror::Service::libraries, down);
    test::Faults drops;
    drops.drop_times = test::Faults::kAlways;
    drops.drop_after = 7;
    mirror.set_faults(test::GameMirror::Service::resources, drops);
    TempFolder game;
    InstallOptions options = quick_options();
    // Two attempts per file keep the permanent failure quick.
    options.download.max_attempts = 2;
    try {
        install_minecraft_version("1.12.2", game.path(), {}, mirror.endpoints(), options);
        FAIL() << "the install succeeded";
    } catch (const std::exception& e) {
        std::string message = e.what();
        // The message must name the mirror's host and port.
        EXPECT_NE(message.find("127.0.0.1:" + std::to_string(mirror.server().port())),
                  std::string::npos)
            << message;
        // Either failing service may be reached first, so either folder name is accepted.
        EXPECT_TRUE(message.find("libraries") != std::string::npos ||
                    message.find("objects") != std::string::npos)
            << message;
    }
    EXPECT_TRUE(installed_ids(game.path()).empty());
    // A failed install may leave staged files, but none at a final path that fails to verify.
    EXPECT_EQ(testing::unverified_final_files(game.path(), "1.12.2", mirror),
              std::set<std::string>{});
}

// A release the manifest lists but the mirror cannot supply: the failure names the release and
// the profile's address, never the staged file the profile would have been written to.
TEST(Install, MissingProfileNamesTheReleaseAndItsAddress) {
    test::GameMirror mirror;
    TempFolder game;
    try {
        install_minecraft_version("1.11.2", game.path(), {}, mirror.endpoints(), quick_options());
        FAIL() << "the install succeeded";
    } catch (const net::DownloadError& e) {
        const std::string message = e.what();
        EXPECT_TRUE(message.starts_with("Failed to download the profile of 1.11.2 from " +
                                        mirror.server().base_url()))
            << message;
        // The whole address ends with the profile name, and the status and attempt count close the
        // message.
        EXPECT_TRUE(message.ends_with("/1.11.2.json: HTTP status 404 after 1 attempt")) << message;
        // Staged files carry "pending" in their names, as the profile case of the size-limit test
        // shows, so this keeps the staged path out of the message.
        EXPECT_EQ(message.find("pending"), std::string::npos) << message;
        // cause() holds only the transport reason, without the release or the address.
        EXPECT_EQ(e.cause(), "HTTP status 404 after 1 attempt");
    }
    EXPECT_TRUE(installed_ids(game.path()).empty());
}

TEST(Install, HostileDocumentsWriteNothingOutsideTheGameFolder) {
    TempFolder sandbox;
    // The game folder sits inside the sandbox, so a write that escapes the game folder lands in
    // the sandbox where it can be seen.
    fs::path game = sandbox.path() / "game";
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
    };
    const Case cases[] = {
        {"library path",
         [](Json& p) { p["libraries"][0]["downloads"]["artifact"]["path"] = "../../escaped.jar"; }},
        {"absolute library path",
         [](Json& p) {
             // An absolute path outside the sandbox, which is why the temporary directory is
             // checked separately below.
             p["libraries"][0]["downloads"]["artifact"]["path"] =
                 (fs::temp_directory_path() / "escaped.jar").string();
         }},
        {"natives classifier path",
         [](Json& p) {
             for (Json& lib : p["libraries"])
                 if (lib.contains("natives"))
                     for (auto& [k, v] : lib["downloads"]["classifiers"].items())
                         v["path"] = "C:/escaped.dll";
         }},
        {"client address", [](Json& p) { p["downloads"]["client"]["url"] = "file:///etc/passwd"; }},
        {"logging id",
         [](Json& p) { p["logging"]["client"]["file"]["id"] = "../../../escaped.xml"; }},
        {"asset index id", [](Json& p) { p["assetIndex"]["id"] = "../../escaped"; }},
    };
    for (const Case& c : cases) {
        test::GameMirrorOptions options;
        options.versions = {"1.8.9"};
        // A fresh mirror serves each case's edited profile; c is captured by reference and lives
        // for the whole loop step.
        options.edit_served_profile = [&](const std::string&, Json& profile) { c.edit(profile); };
        test::GameMirror mirror(options);
        EXPECT_THROW(
            install_minecraft_version("1.8.9", game, {}, mirror.endpoints(), quick_options()),
            UnsafeDocumentError)
            << c.what;
        EXPECT_EQ(files_under(sandbox.path()).count("escaped.jar"), 0u) << c.what;
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escaped.jar")) << c.what;
        EXPECT_TRUE(installed_ids(game).empty()) << c.what;
        // After every refused case every file must still be under game/, so nothing was written
        // beside it.
        for (const auto& f : files_under(sandbox.path()))
            EXPECT_TRUE(f.starts_with("game/")) << c.what << ": " << f;
    }
    // A hostile version id is refused before any request.
    test::GameMirror mirror;
    // The empty id and the drive-letter form are refused just like parent and nested paths.
    for (const char* id : {"../escaped", "..", "a/b", "C:x", ""}) {
        EXPECT_THROW(install_minecraft_version(id, game, {}, mirror.endpoints()),
                     UnsafeDocumentError)
            << id;
    }
    // No id in the list may cause even one request.
    EXPECT_EQ(mirror.server().request_count(), 0u);
}

// Marks a zip entry as a symbolic link (Unix file type in the high half of its attributes).
void mark_as_link(const fs::path& jar, const char* entry) {
    int error = 0;
    zip_t* archive = zip_open(reinterpret_cast<const char*>(jar.u8string().c_str()), 0, &error);
    ASSERT_NE(archive, nullptr);
    zip_int64_t index = zip_name_locate(archive, entry, 0);
    ASSERT_GE(index, 0);
    // 0120777 is octal: file type 0120000, a symbolic link, with permissions 0777, shifted into
    // the upper 16 bits where Unix zip tools keep the mode.
    ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                               ZIP_OPSYS_UNIX, 0120777u << 16),
              0);
    ASSERT_EQ(zip_close(archive), 0);
}

TEST(Install, DocumentsTooDeepOrTooLargeAreRefusedBeforeTheyAreRead) {
    // 100000 nested arrays, far beyond the 512 levels the refusal message names.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string nests = "the document nests deeper than 512 levels";
    auto spaces = [](std::uint64_t size) { return std::string(size, ' '); };
    const std::string hostile_url = "https://piston-meta.mojang.com/v1/packages/hostile/doc.json";
    const std::string manifest_path = "/meta/mc/game/version_manifest_v2.json";
    struct Case {
        const char* name;
        std::string bytes;  // served at hostile_url, or in place of the manifest
        enum { manifest, profile, asset_index } document;
        std::string message;  // how the failure ends
    };
    // 16 << 20 is 16777216 and 4 << 20 is 4194304; each size case serves one byte of whitespace
    // past its limit.
    const Case cases[] = {
        {"manifest nested too deep", deep, Case::manifest,
         "Fetching the version manifest failed: " + nests},
        {"manifest over 16 MiB", spaces((16 << 20) + 1), Case::manifest,
         "Fetching the version manifest failed: the answer exceeds the limit of 16777216 bytes"},
        {"profile nested too deep", deep, Case::profile, "1.20.1.json.pending: " + nests},
        {"profile over 4 MiB", spaces((4 << 20) + 1), Case::profile,
         "doc.json: the file exceeds the limit of 4194304 bytes after 1 attempt"},
        {"asset index nested too deep", deep, Case::asset_index, "indexes/5.json: " + nests},
        {"asset index over 16 MiB", spaces((16 << 20) + 1), Case::asset_index,
         "after 1 attempt: the file exceeds the limit of 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::GameMirrorOptions options;
        options.versions = {"1.20.1"};
        // The profile gives the hostile index its true digest and size, so only the depth or size
        // bound can refuse it, not a digest mismatch.
        if (c.document == Case::asset_index) {  // the digest and size of the profile match
            options.edit_served_profile = [&](const std::string&, Json& profile) {
                profile["assetIndex"] = {{"id", "5"},
                                         {"sha1", net::sha1_hex(c.bytes)},
                                         {"size", c.bytes.size()},
                                         {"url", hostile_url}};
            };
        }
        test::GameMirror mirror(options);
        test::GameMirror::File hostile = mirror.add_file(hostile_url, c.bytes);
        Json manifest = mirror.manifest();
        for (Json& entry : manifest["versions"]) {
            // For the profile case the manifest entry for 1.20.1 is pointed at the hostile
            // document and its digest.
            if (entry["id"] == "1.20.1" && c.document == Case::profile)
                entry.update({{"url", hostile.url}, {"sha1", hostile.sha1}});
        }
        std::string manifest_text = c.document == Case::manifest ? c.bytes : manifest.dump();
        // Replaces the manifest route, so the manifest cases serve the hostile bytes as the
        // manifest itself.
        mirror.server().route("GET", manifest_path, [&](const test::HttpRequest&) {
            return test::HttpResponse::json(200, manifest_text);
        });
        TempFolder game;
        try {
            install_minecraft_version("1.20.1", game.path(), {}, mirror.endpoints(),
                                      quick_options());
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& e) {
            // Each document fails with its own message ending, so the checks compare only the tail
            // of each message.
            EXPECT_TRUE(std::string(e.what()).ends_with(c.message)) << e.what();
        }
        EXPECT_TRUE(installed_ids(game.path()).empty());
    }

    // Installed profiles are read with the same bounds: a deep one is left out of the list and
    // refused by name; a huge one (sparse: 64 GiB that are not there) refused unread.
    TempFolder game;
    GameLayout layout(game.path());
    for (const char* id : {"deep", "huge"}) {
        fs::create_directories(layout.version_dir(id));
        std::ofstream(layout.profile_path(id), std::ios::binary)
            << (id == std::string("deep") ? deep : "");
    }
    // Where the file system keeps no sparse 64 GiB (wine), one byte past the limit.
    std::error_code no_sparse_file;
    // Growing the empty file leaves a sparse 64 GiB profile, so reading it would be noticed; the
    // error_code form lets a file system without sparse files fall back below.
    fs::resize_file(layout.profile_path("huge"), std::uint64_t{64} << 30, no_sparse_file);
    if (no_sparse_file)
        fs::resize_file(layout.profile_path("huge"), (std::uint64_t{4} << 20) + 1);
    // Neither profile may show up among the installed versions.
    EXPECT_TRUE(installed_ids(game.path()).empty());
    for (const char* id : {"deep", "huge"}) {
        try {
            // Loading by name must throw InstallError rather than read the file.
            load_version_profile(layout, id);
            ADD_FAILURE() << "not refused: " << id;
        } catch (const InstallError& e) {
            EXPECT_TRUE(std::string(e.what()).ends_with(
                id == std::string("deep") ? nests
                                          : "the document exceeds the limit of 4194304 bytes"))
                << e.what();
        }
    }
}

TEST(Natives, JarsUnpackWithoutExcludedEntriesAndNeverEscape) {
    TempFolder folder;
    fs::path jar = folder.path() / "natives.jar";
    auto write_jar = [&](const std::vector<std::pair<std::string, std::string>>& entries) {
        std::ofstream(jar, std::ios::binary) << test::GameMirror::make_zip(entries);
    };
    fs::path natives = folder.path() / "versions" / "1.8.9" / "natives";
    // Folder entries and a nested file are included, so unpacking must create subfolders and skip
    // the excluded prefix.
    write_jar({{"META-INF/", ""},
               {"META-INF/MANIFEST.MF", "m"},
               {"liblwjgl64.so", "lwjgl"},
               {"sub/", ""},
               {"sub/libjinput.so", "jinput"}});
    extract_natives(jar, natives, {"META-INF/"});
    // Everything under META-INF/ is left out and the subfolder is kept.
    EXPECT_EQ(files_under(natives), (std::set<std::string>{"liblwjgl64.so", "sub/libjinput.so"}));
    // Unpacking again replaces the files.
    std::ofstream(natives / "liblwjgl64.so") << "stale";
    extract_natives(jar, natives, {"META-INF/"});
    // The stale bytes are replaced by the jar's contents.
    EXPECT_EQ(net::file_digest(natives / "liblwjgl64.so", net::HashAlgorithm::sha1),
              net::sha1_hex("lwjgl"));

    // Parent traversal, an absolute path, and traversal that first enters a subfolder.
    for (const char* hostile : {"../../escaped.so", "/tmp/escaped.so", "sub/../../../escaped.so"}) {
        fs::remove_all(natives);
        write_jar({{"good.so", "g"}, {hostile, "evil"}});
        EXPECT_THROW(extract_natives(jar, natives, {"META-INF/"}), UnsafeDocumentError) << hostile;
        // good.so comes first in the jar, so its absence shows every name is checked before
        // anything is written.
        EXPECT_FALSE(fs::exists(natives / "good.so")) << "wrote before checking " << hostile;
        // Not even the natives folder may be left behind, only the jar.
        EXPECT_EQ(files_under(folder.path()), std::set<std::string>{"natives.jar"}) << hostile;
    }
    // A link, or a file that is another entry's folder, is named with what is wrong with it.
    struct Refused {
        std::vector<std::pair<std::string, std::string>> entries;
        const char* link;  // stored as a symbolic link, as Unix zip tools store them
        std::string why;
    };
    const Refused refused[] = {
        {{{"lib", "/usr/lib"}, {"lib/liblwjgl.so", "l"}},
         "lib",
         "entry \"lib\" is refused: it is a symbolic link"},
        {{{"good.so", "g"}, {"liblwjgl.so", "../../../escaped.so"}},
         "liblwjgl.so",
         "entry \"liblwjgl.so\" is refused: it is a symbolic link"},
        {{{"a.so", "a"}, {"a.so/b.so", "b"}},
         nullptr,
         "entry \"a.so\" is refused: it is a file, and the folder of \"a.so/b.so\""},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.why);
        fs::remove_all(natives);
        write_jar(c.entries);
        if (c.link)
            mark_as_link(jar, c.link);
        try {
            extract_natives(jar, natives, {"META-INF/"});
            ADD_FAILURE() << "not refused";
        } catch (const UnsafeDocumentError& e) {
            // The message names the archive and the refused entry, in exactly this form.
            EXPECT_EQ(std::string(e.what()), "Natives archive " + path_utf8(jar) + ": " + c.why);
        }
        EXPECT_EQ(files_under(folder.path()), std::set<std::string>{"natives.jar"});
    }
    std::ofstream(jar, std::ios::binary) << "not a zip";
    // A file that is not a zip is refused with InstallError, even with no excluded prefixes.
    EXPECT_THROW(extract_natives(jar, natives, {}), InstallError);
}

}  // namespace
}  // namespace norvane::engine
