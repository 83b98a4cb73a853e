// Required dependencies against the loopback Modrinth catalogue: what is fetched, what counts
// as installed, what a failing dependency leaves, and what is never fetched.
#include "content/dependencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "net/hash.h"
#include "support/modrinth_fake.h"
#include "support/temp_dir.h"

namespace norvane::content {
namespace {

namespace fs = std::filesystem;
using norvane::test::FakeModrinth;
using norvane::test::Faults;
using norvane::test::HttpRequest;
using norvane::test::HttpResponse;
using norvane::test::read_bytes;
using norvane::test::TempDir;
using norvane::test::write_bytes;

// This is the project id under which the fake registers Fabric API. The dependency entries and the
// request paths checked below use it.
constexpr const char* kFabricApi = "P7dR8mSH";

// The chosen mod needs Fabric API (by project) and a library (by exact version); the library
// and Fabric API need each other (a cycle). Optional, embedded and file-name-only entries and
// an incompatible mod are named too.
class Dependencies : public ::testing::Test {
  protected:
    // The chosen version has six dependency entries. Only two are required and resolvable: one by
    // project (Fabric API) and one by exact version (LIBBv002). The entry with only a file name is
    // required but names no project. The optional and embedded entries must be skipped, and the
    // incompatible entry names BADMOD01.
    Dependencies() {
        fs::create_directories(mods);
        fake.add_project({"MOD00001", "my-mod", "My Mod"});
        fake.add_project({kFabricApi, "fabric-api", "Fabric API"});
        fake.add_project({"LIBB0001", "lib-b", "Library B"});
        fake.add_project({"OPTIONAL", "optional-mod", "Optional Mod"});
        fake.add_project({"EMBEDDED", "embedded-mod", "Embedded Mod"});
        fake.add_project({"BADMOD01", "bad-mod", "Bad Mod"});
        chosen = fake.add_version(
            {.id = "MODv0001",
             .project_id = "MOD00001",
             .name = "My Mod 1.0",
             .filename = "my-mod-1.0.jar",
             .bytes = "my mod",
             .dependencies = {FakeModrinth::dependency("required", kFabricApi),
                              FakeModrinth::dependency("required", "", "LIBBv002"),
                              FakeModrinth::dependency("optional", "OPTIONAL"),
                              FakeModrinth::dependency("embedded", "EMBEDDED"),
                              FakeModrinth::dependency("required", "", "", "manual-lib.jar"),
                              FakeModrinth::dependency("incompatible", "BADMOD01")}});
        // Both Fabric API builds for 1.20.1 require the library project, and the library version
        // requires Fabric API back. The resolver must remember what it has already handled, or the
        // cycle would never end.
        const Json needs_lib = Json::array({FakeModrinth::dependency("required", "LIBB0001")});
        fake.add_version({.id = "FAPIold1",
                          .project_id = kFabricApi,
                          .name = "Fabric API old",
                          .date_published = "2023-06-01T10:00:00.000000Z",
                          .filename = "fabric-api-0.83.jar",
                          .bytes = "fabric api old",
                          .dependencies = needs_lib});
        // This build was published later than FAPIold1 for the same game version, so it is the one
        // expected to be installed.
        fake.add_version({.id = "FAPInew1",
                          .project_id = kFabricApi,
                          .name = "Fabric API new",
                          .date_published = "2023-09-01T10:00:00.000000Z",
                          .filename = "fabric-api-0.92.jar",
                          .bytes = "fabric api new",
                          .dependencies = needs_lib});
        // This is the newest build overall but targets 1.20.4, so the game_versions filter must
        // exclude it.
        fake.add_version({.id = "FAPI1204",
                          .project_id = kFabricApi,
                          .name = "Fabric API 1.20.4",
                          .date_published = "2024-01-01T10:00:00.000000Z",
                          .game_version = "1.20.4",
                          .filename = "fabric-api-0.95.jar",
                          .bytes = "fabric api for 1.20.4"});
        // This is the exact version the chosen mod names. Its own dependency on Fabric API closes
        // the cycle.
        fake.add_version({.id = "LIBBv002",
                          .project_id = "LIBB0001",
                          .name = "Library B 2",
                          .filename = "lib-b-2.jar",
                          .bytes = "library b",
                          .dependencies = nlohmann::ordered_json::array(
                              {FakeModrinth::dependency("required", kFabricApi)})});
        fake.add_version({.id = "OPTv0001",
                          .project_id = "OPTIONAL",
                          .name = "Optional",
                          .filename = "optional.jar",
                          .bytes = "optional"});
        fake.add_version({.id = "BADv0001",
                          .project_id = "BADMOD01",
                          .name = "Bad",
                          .filename = "bad-mod.jar",
                          .bytes = "bad mod"});
        // The chosen mod's jar is in the folder with the bytes of MODv0001, so the digest query
        // finds it among the installed mods.
        write_bytes(mods / "my-mod-1.0.jar", "my mod");
    }

    // The chosen mod's file is always added to the installed names. The pass carries the mods
    // folder, those names, game version 1.20.1, the display name used in messages, the endpoint
    // table, the digest cache and a sink that collects each log line.
    DependencyReport run(std::vector<std::string> installed = {}) {
        installed.push_back("my-mod-1.0.jar");
        DependencyPass pass{
            mods, installed, "1.20.1", "My Mod", table, &digests, [this](const std::string& line) {
                log.push_back(line);
            }};
        return install_required_dependencies(chosen, pass);
    }

    // Each entry is "METHOD path" without the query, so the counts below ignore query strings.
    std::vector<std::string> paths_requested() const {
        std::vector<std::string> paths;
        for (const HttpRequest& r : fake.server().requests())
            paths.push_back(r.method + " " + r.path);
        return paths;
    }
    std::size_t requests_of(const std::string& method_and_path) const {
        const auto paths = paths_requested();
        return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), method_and_path));
    }
    std::vector<std::string> files() const { return norvane::test::entry_names(mods); }

    // Members are initialised in declaration order. fake must come before table, which calls
    // fake.endpoints_json(), and dir must come before mods, which is built from dir.path().
    FakeModrinth fake;
    config::Endpoints table = config::load_endpoints(fake.endpoints_json());
    TempDir dir;
    fs::path mods = dir.path() / "mods";
    DigestCache digests;
    Json chosen;
    std::vector<std::string> log;
};

TEST_F(Dependencies, RequiredOnesAreInstalledTransitivelyEachOnce) {
    const DependencyReport report = run();

    // Only the later Fabric API build and the library are installed, each once despite the cycle.
    // manual-lib.jar is only logged as skipped and does not appear in missing.
    EXPECT_EQ(report.installed, (std::vector<std::string>{"fabric-api-0.92.jar", "lib-b-2.jar"}));
    EXPECT_TRUE(report.missing.empty());
    EXPECT_TRUE(report.incompatible.empty());
    EXPECT_EQ(files(),
              (std::vector<std::string>{"fabric-api-0.92.jar", "lib-b-2.jar", "my-mod-1.0.jar"}));
    EXPECT_EQ(read_bytes(mods / "fabric-api-0.92.jar"), "fabric api new");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "[System] Installed required dependency Fabric API: fabric-api-0.92.jar",
                       "[System] Installed required dependency Library B: lib-b-2.jar",
                       "[System] Skipped required dependency manual-lib.jar of 'My Mod': it "
                       "names no Modrinth project."}));

    // One digest query; the newest Fabric API for Fabric and the release; the library's
    // version as named; each project's record once; nothing optional or embedded.
    EXPECT_EQ(requests_of("POST /api/v2/version_files"), 1u);
    // The library was named by exact version, so it is fetched by id and its project's version
    // list is never requested. Each project record, used for the names in the log, is fetched
    // once.
    EXPECT_EQ(requests_of("GET /api/v2/project/P7dR8mSH/version"), 1u);
    EXPECT_EQ(requests_of("GET /api/v2/version/LIBBv002"), 1u);
    EXPECT_EQ(requests_of("GET /api/v2/project/P7dR8mSH"), 1u);
    EXPECT_EQ(requests_of("GET /api/v2/project/LIBB0001"), 1u);
    EXPECT_EQ(requests_of("GET /api/v2/project/LIBB0001/version"), 0u);
    for (const std::string& path : paths_requested()) {
        EXPECT_EQ(path.find("OPT"), std::string::npos) << path;
        EXPECT_EQ(path.find("EMBEDDED"), std::string::npos) << path;
    }
    HttpRequest list;
    for (const HttpRequest& r : fake.server().requests()) {
        if (r.path == "/api/v2/project/P7dR8mSH/version")
            list = r;
    }
    // Both filters are URL-encoded JSON arrays: loaders ["fabric"] and game_versions ["1.20.1"].
    EXPECT_EQ(list.query, "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.20.1%22%5D");
    // The first request is the digest query. Its body lists the SHA-1 of each installed file, here
    // only the chosen mod's.
    HttpRequest digest_query = fake.server().requests().front();
    EXPECT_EQ(digest_query.header("Content-Type"), "application/json");
    EXPECT_EQ(digest_query.body,
              R"({"hashes":[")" + net::sha1_hex("my mod") + R"("],"algorithm":"sha1"})");
}

TEST_F(Dependencies, InstalledOnesAreNotFetchedAgain) {
    // Fabric API under a name of the player's, known to Modrinth by its digest; the library
    // under its exact file name (its content unknown to Modrinth); and the incompatible mod.
    write_bytes(mods / "renamed-api.jar", "fabric api old");
    // The library counts as installed by its exact file name, even though its content differs from
    // the catalogue's. The renamed Fabric API has the bytes of FAPIold1.
    write_bytes(mods / "lib-b-2.jar", "a build of the library from elsewhere");
    write_bytes(mods / "bad-mod.jar", "bad mod");

    const DependencyReport report = run({"renamed-api.jar", "lib-b-2.jar", "bad-mod.jar"});

    EXPECT_TRUE(report.installed.empty());
    EXPECT_TRUE(report.missing.empty());
    EXPECT_EQ(report.incompatible, std::vector<std::string>{"bad-mod.jar"});
    // No version list and no file download under /cdn/ is requested once everything counts as
    // installed.
    EXPECT_EQ(requests_of("GET /api/v2/project/P7dR8mSH/version"), 0u);
    for (const std::string& path : paths_requested())
        EXPECT_FALSE(path.starts_with("GET /cdn/")) << path;
    EXPECT_EQ(read_bytes(mods / "lib-b-2.jar"), "a build of the library from elsewhere");
    EXPECT_EQ(files(), (std::vector<std::string>{"bad-mod.jar", "lib-b-2.jar", "my-mod-1.0.jar",
                                                 "renamed-api.jar"}));
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[System Warning] 'My Mod' is incompatible with the installed mod "
                        "bad-mod.jar."),
              log.end());
}

// Each case breaks only the Fabric API path. The library is still installed and the chosen mod's
// jar is untouched.
TEST_F(Dependencies, AFailingDependencyIsReportedAndTheRestGoesOn) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string reason;
        std::vector<std::string> installed;
    };
    const Case cases[] = {
        {"corrupt download",
         [&] {
             // kAlways corrupts the download on every attempt, so the SHA-512 check fails whatever
             // retries happen.
             fake.server().route(
                 "GET", fake.file_path("FAPInew1"),
                 [](const HttpRequest&) { return HttpResponse::text(200, "fabric api new"); },
                 Faults{.corrupt_times = Faults::kAlways});
         },
         "SHA-512 mismatch for fabric-api-0.92.jar",
         {"lib-b-2.jar"}},
        {"version list answers 500",
         [&] {
             fake.server().route("GET", "/api/v2/project/P7dR8mSH/version",
                                 [](const HttpRequest&) { return HttpResponse::json(500, "{}"); });
         },
         "HTTP status code 500",
         {"lib-b-2.jar"}},
        {"no version for the release",
         [&] {
             fake.server().route("GET", "/api/v2/project/P7dR8mSH/version",
                                 [](const HttpRequest&) { return HttpResponse::json(200, "[]"); });
         },
         "No compatible version found for Minecraft 1.20.1!",
         {"lib-b-2.jar"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Files left by the previous case are removed, leaving only the chosen mod's jar as at the
        // start.
        for (const std::string& name : files()) {
            if (name != "my-mod-1.0.jar")
                fs::remove(mods / name);
        }
        log.clear();
        test.arrange();
        const DependencyReport report = run();
        ASSERT_EQ(report.missing.size(), 1u);
        EXPECT_EQ(report.missing[0].name, "Fabric API");
        EXPECT_TRUE(report.missing[0].reason.starts_with(test.reason)) << report.missing[0].reason;
        EXPECT_EQ(report.installed, test.installed);
        EXPECT_EQ(read_bytes(mods / "my-mod-1.0.jar"), "my mod");
        // A failed download leaves no file under the final name.
        EXPECT_FALSE(fs::exists(mods / "fabric-api-0.92.jar"));
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "[Modrinth Error] Required dependency Fabric API of 'My Mod' could "
                            "not be installed: " +
                                report.missing[0].reason),
                  log.end());
    }
}

TEST_F(Dependencies, UnknownInstalledStateFetchesNothing) {
    // When the digest query fails, what is installed cannot be known. Both required dependencies
    // are then reported missing with that reason, and no further request is made.
    fake.server().route("POST", FakeModrinth::kVersionFilesPath,
                        [](const HttpRequest&) { return HttpResponse::json(503, "{}"); });
    const DependencyReport report = run();
    EXPECT_TRUE(report.installed.empty());
    ASSERT_EQ(report.missing.size(), 2u);
    EXPECT_EQ(report.missing[0].reason, "could not check the installed mods: HTTP status code 503");
    EXPECT_EQ(fake.server().request_count(), 1u);
    EXPECT_EQ(files(), std::vector<std::string>{"my-mod-1.0.jar"});
}

TEST_F(Dependencies, AVersionWithoutDependenciesMakesNoRequest) {
    chosen["dependencies"] = Json::array({FakeModrinth::dependency("optional", "OPTIONAL"),
                                          FakeModrinth::dependency("embedded", "EMBEDDED")});
    const DependencyReport report = run();
    // With only optional and embedded entries, or with no dependencies field at all, checked stays
    // false. No request is made and no line is logged.
    EXPECT_FALSE(report.checked);
    chosen.erase("dependencies");
    EXPECT_FALSE(run().checked);
    EXPECT_EQ(fake.server().request_count(), 0u);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace norvane::content
