// CustomSkinLoader kept current from a loopback Modrinth for a Fabric launch: a jar that is
// current stays without a download, a new one arrives verified before the old ones go, and
// every failure is a log line that leaves the present jars in place while the launch goes on.
#include "engine/skin_loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "engine/safe_path.h"
#include "install_check.h"
#include "net/http.h"
#include "net/url.h"
#include "support/modrinth_fake.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::FakeModrinth;
using test::Faults;
using test::HttpRequest;
using test::HttpResponse;
using testing::TempFolder;

const std::string kJar = "CustomSkinLoader_Fabric-14.22.jar";
// The fake serves these bytes as the jar, and the tests compare files in the mods folder with them
// byte for byte.
const std::string kJarBytes = "PK\x03\x04 CustomSkinLoader for Fabric";
// Opens every run that goes on to ask Modrinth; kRemoved follows only when some other matching jar
// was deleted.
constexpr const char* kChecking =
    "[System] Checking Modrinth for CustomSkinLoader compatibility with 1.20.1...";
constexpr const char* kRemoved = "[System] Removed previous version(s) of CustomSkinLoader mod.";

// Each instance owns its fake server, endpoints aimed at it, an empty game folder and the version
// list the fake serves. Members are built in declaration order, so fake must stay above endpoints
// and served, both of which read it.
struct ModsFolder {
    FakeModrinth fake;
    config::Endpoints endpoints = config::load_endpoints(fake.endpoints_json());
    TempFolder game;
    nlohmann::ordered_json served =
        fake.serve_project_file("customskinloader", "1.20.1", kJar, kJarBytes);

    // Creates the mods folder if needed; the default bytes never equal kJarBytes, so such a jar
    // never passes as current.
    void put_mod(const std::string& name, const std::string& bytes = "old") const {
        fs::create_directories(game.path() / "mods");
        std::ofstream(game.path() / "mods" / utf8_path(name), std::ios::binary) << bytes;
    }
    // Where the fake serves the jar.
    std::string jar_path() const {
        std::string url = served[0]["files"][0]["url"];
        return "/cdn" + url.substr(std::string("https://cdn.modrinth.com").size());
    }
    // fs::directory_iterator throws when the mods folder does not exist, so this is called only
    // after something created it.
    std::set<std::string> mods() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(game.path() / "mods"))
            names.insert(path_utf8(entry.path().filename()));
        return names;
    }
    // Collects every log line in order; the network record is passed through as given, null by
    // default.
    Lines run(const std::string& version = "1.20.1", Reachability* network = nullptr) const {
        Lines log;
        setup_custom_skin_loader(
            version, path_utf8(game.path()), [&](const std::string& line) { log.push_back(line); },
            endpoints, network);
        return log;
    }
};

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SkinLoaderSetup, ReplacesOldJarsWithTheVerifiedDownload) {
    ModsFolder setup;
    // Both jars ending in .jar with the mod's name in either case are removed, while lithium.jar
    // and the upper-case ending stay.
    setup.put_mod("CustomSkinLoader_Fabric-14.20.jar");
    setup.put_mod("customskinloader-old.jar");
    setup.put_mod("CustomSkinLoader.JAR");  // the ending is compared as written
    setup.put_mod("lithium.jar");
    Lines log = setup.run();
    // The install line comes before kRemoved: the old jars go only after the new one is in place.
    EXPECT_EQ(log,
              (Lines{kChecking, "[System] Downloading " + kJar + " for Minecraft 1.20.1...",
                     "[System] CustomSkinLoader mod successfully installed: " + kJar, kRemoved}));
    EXPECT_EQ(setup.mods(), (std::set<std::string>{kJar, "CustomSkinLoader.JAR", "lithium.jar"}));
    EXPECT_EQ(read_file(setup.game.path() / "mods" / kJar), kJarBytes);

    // The Fabric builds for the release, 10 s time-out aside.
    auto requests = setup.fake.server().requests();
    // The first request is the version list, filtered to Fabric and the release, each filter a
    // JSON array; build_query gives the encoding the code under test must produce.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/api/v2/project/customskinloader/version");
    EXPECT_EQ(requests[0].query,
              net::build_query({{"loaders", "[\"fabric\"]"}, {"game_versions", "[\"1.20.1\"]"}}));
}

// The jar present has the digest Modrinth lists: nothing is downloaded, other copies go. A
// jar of the same name with other bytes is replaced by the download.
TEST(SkinLoaderSetup, ACurrentJarStaysWithoutADownload) {
    // The jar's name differs from the listed one, so only its bytes can make it current.
    ModsFolder setup;
    setup.put_mod("renamed-customskinloader.jar", kJarBytes);
    setup.put_mod("customskinloader-old.jar");
    EXPECT_EQ(setup.run(), (Lines{kChecking,
                                  "[System] CustomSkinLoader is up to date: "
                                  "renamed-customskinloader.jar",
                                  kRemoved}));
    EXPECT_EQ(setup.mods(), std::set<std::string>{"renamed-customskinloader.jar"});
    EXPECT_EQ(setup.fake.server().request_count(setup.jar_path()), 0u);
    // A second run finds only the current jar, so no removal line follows.
    EXPECT_EQ(setup.run(), (Lines{kChecking,
                                  "[System] CustomSkinLoader is up to date: "
                                  "renamed-customskinloader.jar"}));

    // No removal line follows here: the only matching jar had the download's own name and was
    // written over.
    ModsFolder stale;
    stale.put_mod(kJar, "same name, other bytes");
    EXPECT_EQ(stale.run(),
              (Lines{kChecking, "[System] Downloading " + kJar + " for Minecraft 1.20.1...",
                     "[System] CustomSkinLoader mod successfully installed: " + kJar}));
    EXPECT_EQ(read_file(stale.game.path() / "mods" / kJar), kJarBytes);
}

// No mods folder exists before the run; the install creates it, which mods() below needs.
TEST(SkinLoaderSetup, MissingModsFolderAndNothingToRemove) {
    ModsFolder setup;
    Lines log = setup.run();
    EXPECT_EQ(log.front(), kChecking);
    EXPECT_EQ(log.back(), "[System] CustomSkinLoader mod successfully installed: " + kJar);
    EXPECT_EQ(setup.mods(), std::set<std::string>{kJar});
}

// Each case breaks one step of the lookup or download. The log is kChecking, the case's lines,
// then the line that keeps the present jars, which fixes its size at two more than the case lists.
TEST(SkinLoaderSetup, FailuresAreLoggedAndKeepThePresentJars) {
    const std::string list_path = "/api/v2/project/customskinloader/version";
    const std::string downloading = "[System] Downloading " + kJar + " for Minecraft 1.20.1...";
    struct Case {
        const char* label;
        std::function<void(ModsFolder&)> arrange;
        Lines after_checking;  // a line ending in '*' matches by its start
    };
    // Serves an edited copy of the list; the dump is captured by value so the route keeps its text
    // after this call returns.
    auto list_answer = [&](ModsFolder& setup, std::function<void(nlohmann::ordered_json&)> edit) {
        nlohmann::ordered_json list = setup.served;
        edit(list);
        setup.fake.server().route("GET", list_path, [text = list.dump()](const HttpRequest&) {
            return HttpResponse::json(200, text);
        });
    };
    const std::vector<Case> cases = {
        {"version list answers 500",
         [&](ModsFolder& s) {
             s.fake.server().route("GET", list_path, [](const HttpRequest&) {
                 return HttpResponse::json(500, R"({"error":"internal"})");
             });
         },
         {"[System Warning] Modrinth API returned error status 500 while querying "
          "CustomSkinLoader."}},
        {"no version for the release",
         [&](ModsFolder& s) {
             // An empty list: no version matches the release.
             list_answer(s, [](auto& list) { list = nlohmann::ordered_json::array(); });
         },
         {"[System Warning] No CustomSkinLoader version found on Modrinth for Minecraft 1.20.1 "
          "(Fabric)."}},
        {"first version without files",
         [&](ModsFolder& s) {
             list_answer(s, [](auto& list) { list[0]["files"] = nlohmann::ordered_json::array(); });
         },
         {"[System Warning] CustomSkinLoader release had no files associated on Modrinth."}},
        {"first version with no files member",
         [&](ModsFolder& s) { list_answer(s, [](auto& list) { list[0].erase("files"); }); },
         {"[System Warning] CustomSkinLoader release had no files associated on Modrinth."}},
        {"file answers 404",
         [&](ModsFolder& s) {
             s.fake.server().route("GET", s.jar_path(), [](const HttpRequest&) {
                 return HttpResponse::text(404, "Not Found");
             });
         },
         {downloading,
          "[System Warning] Modrinth returned status code 404 for mod file download."}},
        {"wrong bytes",
         [&](ModsFolder& s) {
             s.fake.server().route("GET", s.jar_path(), [](const HttpRequest&) {
                 return HttpResponse::text(200, "tampered jar");
             });
         },
         {downloading,
          "[System Warning] CustomSkinLoader auto-download failed: SHA-512 mismatch*"}},
        {"a file record without digests is not taken",
         [&](ModsFolder& s) {
             // Without a digest the record is refused before any download, so no download line
             // appears.
             list_answer(s, [](auto& list) { list[0]["files"][0].erase("hashes"); });
         },
         {"[System Warning] CustomSkinLoader auto-download failed: The CustomSkinLoader file "
          "record "
          "lists no digest to check the download against."}},
        {"a file record without a file name",
         [&](ModsFolder& s) {
             list_answer(s, [](auto& list) { list[0]["files"][0].erase("filename"); });
         },
         {"[System Warning] CustomSkinLoader auto-download failed: The file record has no "
          "filename."}},
        {"an answer that is not JSON",
         [&](ModsFolder& s) {
             s.fake.server().route("GET", list_path, [](const HttpRequest&) {
                 return HttpResponse::text(200, "<html>maintenance</html>", "text/html");
             });
         },
         {"[System Warning] CustomSkinLoader auto-download failed: *"}},
        {"connection dropped mid-download",
         [&](ModsFolder& s) {
             // The connection is cut on every attempt, so no retry can finish the jar.
             Faults drop;
             drop.drop_times = Faults::kAlways;
             drop.drop_after = 4;
             s.fake.server().route(
                 "GET", s.jar_path(),
                 [](const HttpRequest&) { return HttpResponse::text(200, kJarBytes); }, drop);
         },
         {downloading, "[System Warning] CustomSkinLoader auto-download failed: *"}},
        {"Modrinth unreachable",
         [&](ModsFolder& s) {
             // A server made and destroyed in this block leaves a port that refuses connections;
             // both Modrinth endpoints are aimed at it.
             std::string closed;
             {
                 test::HttpServer gone;  // a port that no longer listens
                 closed = gone.base_url();
             }
             s.endpoints = config::load_endpoints(nlohmann::json{
                 {"modrinth_api", closed + "/api"},
                 {"modrinth_cdn", closed + "/cdn"}}.dump());
         },
         {"[System Warning] CustomSkinLoader auto-download failed: *"}},
    };
    const std::set<std::string> present = {"CustomSkinLoader_Fabric-14.20.jar",
                                           "customskinloader-old.jar"};
    const std::string kept =
        "[System] Keeping the installed CustomSkinLoader mod: "
        "CustomSkinLoader_Fabric-14.20.jar, customskinloader-old.jar";
    // A fresh folder, fake and list for each case, so routes set by one case never reach the next.
    for (const Case& c : cases) {
        ModsFolder setup;
        for (const std::string& name : present)
            setup.put_mod(name);
        c.arrange(setup);
        Reachability network;
        Lines log = setup.run("1.20.1", &network);
        // Fatal, so the indexed checks below never read past the end of the log.
        ASSERT_EQ(log.size(), 2 + c.after_checking.size())
            << c.label << ": " << ::testing::PrintToString(log);
        EXPECT_EQ(log.front(), kChecking) << c.label;
        for (std::size_t i = 0; i < c.after_checking.size(); ++i) {
            const std::string& want = c.after_checking[i];
            // The text before the star is matched as a prefix, for messages whose end varies.
            if (want.ends_with('*')) {
                EXPECT_TRUE(log[1 + i].starts_with(want.substr(0, want.size() - 1)))
                    << c.label << ": " << log[1 + i];
            } else {
                EXPECT_EQ(log[1 + i], want) << c.label;
            }
        }
        // The closing line names both present jars, which stay as they were.
        EXPECT_EQ(log.back(), kept) << c.label;
        // The old jars are still there and nothing half-written is left.
        EXPECT_EQ(setup.mods(), present) << c.label;
        // None of these failures is a time-out: the launch's other lookups go on.
        EXPECT_FALSE(network.silent_host()) << c.label;
    }
}

// Once a service of the launch has timed out, Modrinth is not asked and the jar stays.
TEST(SkinLoaderSetup, SkippedAfterATimeOutOfTheLaunch) {
    ModsFolder setup;
    setup.put_mod("CustomSkinLoader_Fabric-14.20.jar");
    Reachability network;
    // Records a timed-out transport failure for meta.example as if an earlier lookup of this
    // launch had hit it; the skip line below names that host.
    network.note(net::TransportError("Operation timed out", net::TransportFailure::timed_out,
                                     "meta.example"));
    EXPECT_EQ(setup.run("1.20.1", &network),
              (Lines{"[System] Skipped checking Modrinth for CustomSkinLoader: meta.example did "
                     "not answer earlier in this launch.",
                     "[System] Keeping the installed CustomSkinLoader mod: "
                     "CustomSkinLoader_Fabric-14.20.jar"}));
    // Not one request reached the fake: the skip comes before any lookup.
    EXPECT_EQ(setup.fake.server().request_count(), 0u);
    EXPECT_EQ(setup.mods(), std::set<std::string>{"CustomSkinLoader_Fabric-14.20.jar"});
}

TEST(SkinLoaderSetup, AnOldJarThatCannotBeRemovedIsReportedAndTheRestGoesOn) {
    ModsFolder setup;
    setup.put_mod("customskinloader-old.jar");
    // A non-empty folder with a jar's name cannot be removed like a file.
    fs::create_directories(setup.game.path() / "mods" / "CustomSkinLoader-stuck.jar" / "inside");
    // Five lines: checking, downloading, installed, the error naming the stuck folder, then
    // kRemoved all the same.
    Lines log = setup.run();
    ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], kChecking);
    EXPECT_EQ(log[2], "[System] CustomSkinLoader mod successfully installed: " + kJar);
    EXPECT_TRUE(log[3].starts_with(
        "[System Error] Could not remove old CSL file CustomSkinLoader-stuck.jar: "))
        << log[3];
    EXPECT_EQ(log[4], kRemoved);
}

}  // namespace
}  // namespace norvane::engine
