// Installed files against the loopback Modrinth catalogue: digests read once while a file is
// unchanged, which files Modrinth knows, which have updates, and the replacement of a file.
#include "content/installed_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "net/hash.h"
#include "support/modrinth_fake.h"
#include "support/temp_dir.h"

namespace norvane::content {
namespace {

namespace fs = std::filesystem;
using norvane::test::entry_names;
using norvane::test::FakeModrinth;
using norvane::test::Faults;
using norvane::test::HttpRequest;
using norvane::test::HttpResponse;
using norvane::test::read_bytes;
using norvane::test::TempDir;
using norvane::test::write_bytes;

// Stamps are taken only for names that exist as regular files. Of the three names, the folder and
// the missing file drop out, leaving one stamp for a.jar. The cache then digests that file's
// bytes.
TEST(InstalledFileDigests, AFileIsReadOnceWhileItsStampStays) {
    TempDir dir;
    write_bytes(dir / "a.jar", "first");
    fs::create_directories(dir / "folder.jar");
    DigestCache cache;
    auto stamps = stamp_files(dir.path(), {"a.jar", "folder.jar", "gone.jar"});
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(cache.sha1(dir.path(), stamps[0]), net::sha1_hex("first"));

    // Same size and time: the remembered digest stands (the file was not read again).
    const auto time = fs::last_write_time(dir / "a.jar");
    // Changing one byte keeps the size at five bytes. Restoring the old write time then makes the
    // new stamp equal to the cached one, so only a re-read of the file could reveal "fir5t".
    write_bytes(dir / "a.jar", "fir5t");
    fs::last_write_time(dir / "a.jar", time);
    // A result equal to the digest of "first" shows that the cache answered from the entry whose
    // size and time still match, without reading the file.
    EXPECT_EQ(digest_files(dir.path(), stamp_files(dir.path(), {"a.jar"}), cache),
              (std::vector<InstalledFile>{{"a.jar", net::sha1_hex("first")}}));
    // Another time: read again.
    fs::last_write_time(dir / "a.jar", time + std::chrono::seconds(5));
    // Moving the time five seconds on changes the stamp, so the cache misses and digests the bytes
    // now in the file.
    EXPECT_EQ(digest_files(dir.path(), stamp_files(dir.path(), {"a.jar"}), cache),
              (std::vector<InstalledFile>{{"a.jar", net::sha1_hex("fir5t")}}));
    // A file gone after its stamp was taken is left out.
    fs::remove(dir / "a.jar");
    // A fresh cache is used so that no remembered digest can answer. With the file removed after
    // its stamp was taken, digest_files drops that entry rather than failing.
    DigestCache fresh;
    EXPECT_TRUE(digest_files(dir.path(), stamps, fresh).empty());
}

// Eight files of distinct lengths (10000 to 10007 bytes) are each filled with one letter, so every
// digest differs. The file at index 3 is 10003 copies of 'd'.
TEST(InstalledFileDigests, SeveralThreadsShareOneCache) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back(std::string("m").append(std::to_string(i)).append(".jar"));
        write_bytes(dir / names.back(), std::string(10000 + i, static_cast<char>('a' + i)));
    }
    DigestCache cache;
    const auto stamps = stamp_files(dir.path(), names);
    // The results vector is sized before any thread starts and is never resized. Each thread's
    // reference to its own slot therefore stays valid, and no two threads write the same element.
    std::vector<std::vector<InstalledFile>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = digest_files(dir.path(), stamps, cache); });
    for (auto& thread : threads)
        thread.join();
    // Every thread must return all eight files in stamp order with the same digests as the first
    // thread, whether it computed a digest itself or found it cached by another thread.
    for (const auto& result : results) {
        ASSERT_EQ(result.size(), 8u);
        EXPECT_EQ(result, results[0]);
        EXPECT_EQ(result[3].sha1, net::sha1_hex(std::string(10003, 'd')));
    }
}

// An up-to-date mod, an outdated one, one whose newest version for the release is older than
// the installed file, and a file Modrinth does not know.
class InstalledFiles : public ::testing::Test {
  protected:
    // Each project has a version whose bytes match one installed file, plus a newer LITv0002 and
    // an IRISv120 published before the installed IRISv204. homemade.jar matches nothing. The names
    // are passed sorted, and the later request check expects the digests in that order.
    InstalledFiles() {
        fs::create_directories(mods);
        fake.add_project({"SODIUM01", "sodium", "Sodium"});
        fake.add_project({"LITHIUM1", "lithium", "Lithium"});
        fake.add_project({"IRIS0001", "iris", "Iris"});
        fake.add_version({.id = "SODv0001",
                          .project_id = "SODIUM01",
                          .name = "Sodium 0.5",
                          .filename = "sodium-0.5.jar",
                          .bytes = "sodium 0.5"});
        fake.add_version({.id = "LITv0001",
                          .project_id = "LITHIUM1",
                          .name = "Lithium 0.11",
                          .date_published = "2023-06-01T10:00:00.000000Z",
                          .filename = "lithium-0.11.jar",
                          .bytes = "lithium 0.11"});
        fake.add_version({.id = "LITv0002",
                          .project_id = "LITHIUM1",
                          .name = "Lithium 0.12",
                          .date_published = "2023-12-01T10:00:00.000000Z",
                          .filename = "lithium-0.12.jar",
                          .bytes = "lithium 0.12"});
        fake.add_version({.id = "IRISv120",
                          .project_id = "IRIS0001",
                          .name = "Iris for 1.20.1",
                          .date_published = "2023-06-01T10:00:00.000000Z",
                          .filename = "iris-1.20.1.jar",
                          .bytes = "iris 1.20.1"});
        // Only IRISv204 sets game_version to 1.20.4. A query for 1.20.1 can therefore lead only to
        // IRISv120, which is older than the installed file.
        fake.add_version({.id = "IRISv204",
                          .project_id = "IRIS0001",
                          .name = "Iris for 1.20.4",
                          .date_published = "2024-01-01T10:00:00.000000Z",
                          .game_version = "1.20.4",
                          .filename = "iris-1.20.4.jar",
                          .bytes = "iris 1.20.4"});
        write_bytes(mods / "sodium-0.5.jar", "sodium 0.5");
        write_bytes(mods / "lithium-0.11.jar", "lithium 0.11");
        write_bytes(mods / "iris-1.20.4.jar", "iris 1.20.4");
        write_bytes(mods / "homemade.jar", "made here");
        files = digest_files(mods,
                             stamp_files(mods, {"homemade.jar", "iris-1.20.4.jar",
                                                "lithium-0.11.jar", "sodium-0.5.jar"}),
                             cache);
    }

    FakeModrinth fake;
    // The table is loaded from the fake's endpoint description, so every Modrinth request reaches
    // the fake and appears in its request log.
    config::Endpoints table = config::load_endpoints(fake.endpoints_json());
    TempDir dir;
    fs::path mods = dir.path() / "mods";
    DigestCache cache;
    std::vector<InstalledFile> files;
};

TEST_F(InstalledFiles, KnownFilesAndTheirUpdates) {
    // homemade.jar's digest is unknown to the catalogue, so it gets no entry. The other three
    // files map to their version records.
    const KnownFiles known = identify_files(files, table);
    EXPECT_EQ(known.project_ids(), (std::set<std::string>{"IRIS0001", "LITHIUM1", "SODIUM01"}));
    EXPECT_EQ(known.file_of("LITHIUM1"), "lithium-0.11.jar");
    // With an empty project id, file_of looks up by version id. IRISv120 exists in the catalogue
    // but is not installed, so it maps to an empty name.
    EXPECT_EQ(known.file_of("", "IRISv204"), "iris-1.20.4.jar");
    EXPECT_EQ(known.file_of("", "IRISv120"), "");
    EXPECT_FALSE(known.versions.contains("homemade.jar"));

    // Only the LITHIUM1 file is offered. Neither the up-to-date SODIUM01 file nor the IRIS0001
    // file, whose only 1.20.1 version is older, yields an update.
    const std::vector<Update> updates = check_updates(files, known, {"fabric"}, "1.20.1", table);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].name, "lithium-0.11.jar");
    EXPECT_EQ(updates[0].sha1, net::sha1_hex("lithium 0.11"));
    EXPECT_EQ(updates[0].version["id"], "LITv0002");

    // One query of all four digests, then one of the three known ones with the filters.
    const auto requests = fake.server().requests();
    // The digests are sent twice: once to identify the files, and once to ask for updates.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, FakeModrinth::kVersionFilesPath);
    EXPECT_EQ(Json::parse(requests[0].body)["hashes"].size(), 4u);
    EXPECT_EQ(requests[1].path, FakeModrinth::kVersionFilesUpdatePath);
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    const Json body = Json::parse(requests[1].body);
    EXPECT_EQ(body["hashes"],
              Json::array({net::sha1_hex("iris 1.20.4"), net::sha1_hex("lithium 0.11"),
                           net::sha1_hex("sodium 0.5")}));
    // The tail from "algorithm" on is compared as raw text. This fixes the key order and the
    // compact separators, not just JSON equality.
    EXPECT_EQ(requests[1].body.substr(requests[1].body.find("\"algorithm\"")),
              R"("algorithm":"sha1","loaders":["fabric"],"game_versions":["1.20.1"]})");

    // Resource packs: no loader filter.
    check_updates(files, known, {}, "1.20.1", table);
    EXPECT_FALSE(Json::parse(fake.server().requests().back().body).contains("loaders"));
}

// An empty file list to identify_files, and an empty KnownFiles to check_updates, both return
// empty results. The zero request count shows that neither call contacted the server.
TEST_F(InstalledFiles, NoKnownFileMeansNoQuery) {
    EXPECT_TRUE(identify_files({}, table).versions.empty());
    EXPECT_TRUE(check_updates(files, KnownFiles{}, {"fabric"}, "1.20.1", table).empty());
    EXPECT_EQ(fake.server().request_count(), 0u);
}

// The 429 route makes identification fail with a status error. The update route answers 200 with
// an array of numbers, which check_updates must refuse as a general ModrinthError.
TEST_F(InstalledFiles, LookUpFailuresKeepTheirKind) {
    fake.server().route("POST", FakeModrinth::kVersionFilesPath,
                        [](const HttpRequest&) { return HttpResponse::json(429, "{}"); });
    fake.server().route("POST", FakeModrinth::kVersionFilesUpdatePath,
                        [](const HttpRequest&) { return HttpResponse::json(200, "[1, 2]"); });
    EXPECT_THROW(identify_files(files, table), ModrinthStatusError);
    KnownFiles known;
    // A hand-built KnownFiles with one entry makes check_updates send its query, so the malformed
    // "[1, 2]" answer is actually reached.
    known.versions["sodium-0.5.jar"] = Json{{"id", "SODv0001"}};
    EXPECT_THROW(check_updates(files, known, {}, "1.20.1", table), ModrinthError);
    // A 200 answer whose body is HTML is not JSON, so modrinth_version must fail rather than
    // return it.
    fake.server().route("GET", std::string(FakeModrinth::kVersionPrefix) + "x",
                        [](const HttpRequest&) { return HttpResponse::text(200, "<html>"); });
    EXPECT_THROW(modrinth_version("x", table), ModrinthError);
    EXPECT_EQ(modrinth_version("SODv0001", table)["name"], "Sodium 0.5");
    EXPECT_EQ(modrinth_project("sodium", table)["id"], "SODIUM01");
    try {
        // The slug holds a slash and dots. It must reach the server as one percent-encoded
        // segment, as the logged path shows, and the fake answers that segment with 404.
        modrinth_project("nothing/../x", table);
        ADD_FAILURE() << "no failure";
    } catch (const ModrinthStatusError& e) {
        EXPECT_EQ(e.status(), 404);
    }
    EXPECT_EQ(fake.server().requests().back().path, "/api/v2/project/nothing%2F..%2Fx");
}

TEST_F(InstalledFiles, AnUpdateReplacesTheFileOnlyOnceTheNewOneIsInPlace) {
    const KnownFiles known = identify_files(files, table);
    const Update update = check_updates(files, known, {"fabric"}, "1.20.1", table).at(0);

    // A download that fails leaves the old file alone.
    fake.server().route(
        "GET", fake.file_path("LITv0002"),
        [](const HttpRequest&) { return HttpResponse::text(200, "lithium 0.12"); },
        Faults{.corrupt_times = 1});
    EXPECT_THROW(apply_update(mods, update, table), ModrinthError);
    EXPECT_EQ(read_bytes(mods / "lithium-0.11.jar"), "lithium 0.11");
    EXPECT_FALSE(fs::exists(mods / "lithium-0.12.jar"));

    EXPECT_EQ(apply_update(mods, update, table), "lithium-0.12.jar");
    // After a successful update, lithium-0.11.jar is gone and no temporary file is left beside the
    // new one.
    EXPECT_EQ(entry_names(mods), (std::vector<std::string>{"homemade.jar", "iris-1.20.4.jar",
                                                           "lithium-0.12.jar", "sodium-0.5.jar"}));
    EXPECT_EQ(read_bytes(mods / "lithium-0.12.jar"), "lithium 0.12");

    // A new file of the old one's name replaces it and stays.
    Update same_name = update;
    same_name.name = "lithium-0.12.jar";
    write_bytes(mods / "lithium-0.12.jar", "older bytes");
    EXPECT_EQ(apply_update(mods, same_name, table), "lithium-0.12.jar");
    EXPECT_EQ(read_bytes(mods / "lithium-0.12.jar"), "lithium 0.12");

    // Names that could leave the folder are refused before anything happens.
    for (const char* name : {"../lithium-0.11.jar", "", ".."}) {
        Update bad = update;
        bad.name = name;
        EXPECT_THROW(apply_update(mods, bad, table), ModrinthError) << name;
    }
}

}  // namespace
}  // namespace norvane::content
