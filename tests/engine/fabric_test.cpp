// Fabric against loopback mirrors of the meta service and the maven, answering with the real
// game list and loader profile.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "engine/errors.h"
#include "engine/fabric.h"
#include "engine/layout.h"
#include "engine/minecraft_engine.h"
#include "engine/versions.h"
#include "install_check.h"
#include "net/hash.h"
#include "net/http.h"
#include "support/fabric_mirror.h"
#include "support/test_game.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::TempFolder;

// A 5 ms retry delay keeps the tests that meet failing or faulty answers from waiting long between
// download attempts.
InstallOptions quick_options() {
    InstallOptions options;
    options.download.retry_delay = std::chrono::milliseconds(5);
    return options;
}

// 100,000 nested lists: deeper than any copy or print of the value could recurse.
std::string deeply_nested() {
    // The result is 200,000 characters of well-formed JSON. It serves as both a loader list body
    // and a profile body, and the engine must refuse it by depth instead of walking it.
    return std::string(100000, '[') + std::string(100000, ']');
}

// The path of a mirror address on its server.
std::string path_on(const test::GameMirror& mirror, const std::string& url) {
    // The mirror hands out addresses that begin with its base URL. Cutting that prefix off gives
    // the path the server counts requests under, for example base plus "/fabric-maven/a.jar"
    // becomes "/fabric-maven/a.jar".
    return url.substr(const_cast<test::GameMirror&>(mirror).server().base_url().size());
}

// Counts the requests whose path starts with prefix; the tests use it to tell how many maven files
// an install fetched.
std::size_t requests_under(const test::HttpServer& server, std::string_view prefix) {
    std::size_t count = 0;
    for (const auto& r : server.requests())
        count += r.path.starts_with(prefix) ? 1 : 0;
    return count;
}

TEST(Fabric, LatestStableLoaderWithItsDefaultAndMessages) {
    struct Case {
        std::string body;  // fixture under tests/fixtures, or the text itself
        int status;
        std::string loader;
        bool message;  // "Error fetching Fabric loader version: ..." on standard output
    };
    // The loader falls back to 0.15.11 when the list is empty, has no entry whose stable is true,
    // has an entry without a version, or cannot be read. A 500 status falls back silently; a body
    // that is not a list of objects, or is too deep, also prints the error line.
    const Case cases[] = {
        {"fabric/v2_versions_loader.json", 200, "0.19.3", false},
        {"fabric/v2_versions_loader.unstable-first.json", 200, "0.15.11", false},
        {"fabric/v2_versions_loader.2020-07-08.json", 200, "0.8.9+build.203", false},
        {R"([{"version": "0.16.0", "stable": false}, {"version": "0.15.14", "stable": true}])", 200,
         "0.15.14", false},
        {R"([{"version": "0.16.0"}, {"version": "0.16.1", "stable": "yes"}])", 200, "0.15.11",
         false},
        {"[]", 200, "0.15.11", false},
        {"fabric/v2_versions_loader.json", 500, "0.15.11", false},
        {"<html>", 200, "0.15.11", true},
        {R"({"version": "0.16.0", "stable": true})", 200, "0.15.11", true},
        {"[1, 2]", 200, "0.15.11", true},
        {deeply_nested(), 200, "0.15.11", true},
        {R"([{"stable": true}])", 200, "0.15.11", true},
    };
    test::HttpServer server;
    // The route handler runs on the server's threads, so the case pointer is atomic; each loop
    // step stores its case before asking.
    std::atomic<const Case*> current = nullptr;  // read on the server's threads
    server.route("GET", "/v2/versions/loader", [&](const test::HttpRequest&) {
        const Case& c = *current.load();
        std::string body = c.body;
        if (body.starts_with("fabric/"))
            body = test::read_file_bytes(std::string(NORVANE_FIXTURES_DIR) + "/" + body);
        return test::HttpResponse::json(c.status, body);
    });
    config::Endpoints endpoints;
    endpoints.fabric_meta = server.base_url();
    for (const Case& c : cases) {
        current.store(&c);
        ::testing::internal::CaptureStdout();
        std::string loader = get_latest_stable_fabric_loader(endpoints);
        std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(loader, c.loader) << c.body;
        if (c.message)
            EXPECT_TRUE(printed.starts_with("Error fetching Fabric loader version: ")) << printed;
        else
            EXPECT_EQ(printed, "") << c.body;
    }
    // Nothing is expected to listen on loopback port 1. A transport failure also gives the
    // fallback loader and prints the error line.
    endpoints.fabric_meta = "http://127.0.0.1:1";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_latest_stable_fabric_loader(endpoints), "0.15.11");
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with(
        "Error fetching Fabric loader version: "));
    // The id puts the loader version first and the release last.
    EXPECT_EQ(fabric_version_id("0.16.0", "1.20.1"), "fabric-loader-0.16.0-1.20.1");
}

TEST(Fabric, SupportQuestionReadsTheGameList) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.20.1"}));
    test::serve_fabric(mirror);
    // 1.16.1 is in the real list of 2020, 1.20.1 was added, Fabric never supported 1.8.9.
    EXPECT_TRUE(is_fabric_supported("1.20.1", mirror.endpoints()));
    EXPECT_TRUE(is_fabric_supported("1.16.1", mirror.endpoints()));
    EXPECT_FALSE(is_fabric_supported("1.8.9", mirror.endpoints()));
    // A trailing space makes the id miss, so the release has to equal a list entry exactly.
    EXPECT_FALSE(is_fabric_supported("1.16.1 ", mirror.endpoints()));

    test::Faults down;
    down.error_times = 1;
    down.error_status = 503;
    // A single 503 from the meta service is enough: the support question throws InstallError
    // naming the status instead of answering false.
    mirror.set_faults(test::GameMirror::Service::fabric_meta, down);
    try {
        is_fabric_supported("1.20.1", mirror.endpoints());
        ADD_FAILURE() << "no failure";
    } catch (const InstallError& e) {
        EXPECT_TRUE(
            std::string(e.what()).starts_with("Fetching the Fabric game versions failed: 503 - "))
            << e.what();
    }
}

// An installed profile as far as the installed-version list is concerned.
void put_profile(const fs::path& game, const std::string& id) {
    GameLayout layout(game);
    fs::create_directories(layout.version_dir(id));
    // A profile holding only an id is enough for get_installed_versions to list it.
    std::ofstream(layout.profile_path(id)) << Json{{"id", id}}.dump();
}

TEST(Fabric, InstalledLoadersOfAReleaseNewestFirst) {
    std::vector<VersionRecord> installed;
    for (const char* id :
         {"1.20.1", "fabric-loader-0.9.2-1.20.1", "fabric-loader-0.15.11-1.20.1",
          "fabric-loader-0.16.0-beta.2-1.20.1", "fabric-loader-0.15.9-1.20.1",
          "fabric-loader-0.19.3-1.20.10", "fabric-loader--1.20.1", "fabric-loader-0.19.3-1.8.9"})
        installed.push_back({id});
    // Only ids of the form fabric-loader-<loader>-1.20.1 with a non-empty loader count. That drops
    // the release itself, the 1.20.10 and 1.8.9 ones, and the one with an empty loader. The
    // expected order puts 0.15.11 before 0.15.9 and 0.16.0-beta.2 first, so it is not plain text
    // order.
    EXPECT_EQ(installed_fabric_loaders(installed, "1.20.1"),
              (std::vector<std::string>{"0.16.0-beta.2", "0.15.11", "0.15.9", "0.9.2"}));
    EXPECT_TRUE(installed_fabric_loaders(installed, "1.19.4").empty());
}

// Whether Fabric supports a release: the service's answers when it gives them, else what is
// installed. Every choice without the service says so in a log line.
TEST(Fabric, ChoiceFromTheServiceOrFromWhatIsInstalled) {
    // answering serves normally. refused points the meta endpoint at a server that refuses
    // connections. game_list_fails answers 500 on the game list route only. already_silent passes
    // in a Reachability that already noted a time-out.
    enum class Meta { answering, refused, game_list_fails, already_silent };
    struct Case {
        const char* label;
        Meta meta;
        std::string release;
        std::vector<std::string> installed;
        std::string launch_id;
        std::string note;  // a '*' stands for any text
    };
    const std::string unavailable = "Fabric's game versions are unavailable (";
    const std::vector<std::string> fabric_installed = {"1.20.1", "fabric-loader-0.9.2-1.20.1",
                                                       "fabric-loader-0.15.11-1.20.1",
                                                       "fabric-loader-0.19.3-1.20.10"};
    // When the service answers, its latest stable loader 0.19.3 is used. Without it, the newest
    // installed loader for the release is used: 0.15.11, since the 0.19.3 profile belongs to
    // 1.20.10. With nothing installed, the fallback loader 0.15.11 is tried.
    const std::vector<Case> cases = {
        {"the service decides", Meta::answering, "1.20.1", fabric_installed,
         "fabric-loader-0.19.3-1.20.1", ""},
        {"the service knows no Fabric for the release",
         Meta::answering,
         "1.8.9",
         {"1.8.9"},
         "1.8.9",
         ""},
        {"offline, a Fabric profile installed", Meta::refused, "1.20.1", fabric_installed,
         "fabric-loader-0.15.11-1.20.1",
         "[System] " + unavailable +
             "*). Using the installed Fabric loader 0.15.11 for Minecraft "
             "1.20.1."},
        {"offline, the release installed without Fabric",
         Meta::refused,
         "1.8.9",
         {"1.8.9"},
         "1.8.9",
         "[System] " + unavailable + "*). Launching the installed Minecraft 1.8.9 without Fabric."},
        {"offline, nothing installed",
         Meta::refused,
         "1.20.1",
         {},
         "fabric-loader-0.15.11-1.20.1",
         "[System Warning] " + unavailable +
             "*) and no Fabric loader is installed for Minecraft 1.20.1: trying Fabric loader "
             "0.15.11."},
        {"the game list fails, the loader list answers",
         Meta::game_list_fails,
         "1.20.1",
         {},
         "fabric-loader-0.19.3-1.20.1",
         "[System Warning] " + unavailable +
             "Fetching the Fabric "
             "game versions failed: 500 - *"},
        {"a service of the launch timed out before", Meta::already_silent, "1.20.1",
         fabric_installed, "fabric-loader-0.15.11-1.20.1",
         "[System] " + unavailable +
             "meta.example did not answer earlier in this launch). Using the installed Fabric "
             "loader 0.15.11 for Minecraft 1.20.1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::GameMirror mirror(test::test_game_mirror_options({}));
        test::serve_fabric(mirror);
        config::Endpoints endpoints = mirror.endpoints();
        // gone is set to refuse connections and serves only as the meta address for the refused
        // case.
        test::HttpServer gone;
        gone.set_reach(test::Reach::refusing);
        if (c.meta == Meta::refused)
            endpoints.fabric_meta = gone.base_url();
        if (c.meta == Meta::game_list_fails) {
            // Only the game list route is overridden, so the loader list on the same mirror still
            // answers with 0.19.3.
            mirror.server().route("GET", "/fabric-meta/v2/versions/game", [](const auto&) {
                return test::HttpResponse::text(500, "down");
            });
        }
        Reachability network;
        if (c.meta == Meta::already_silent)
            network.note(net::TransportError("Operation timed out",
                                             net::TransportFailure::timed_out, "meta.example"));
        TempFolder game;
        for (const std::string& id : c.installed)
            put_profile(game.path(), id);
        // The count taken before the choice lets the silent case prove that no request reached the
        // mirror.
        std::size_t requests = mirror.server().request_count();

        ::testing::internal::CaptureStdout();
        FabricChoice choice = choose_fabric(c.release, game.path(), endpoints, network);
        std::string printed = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(choice.launch_id, c.launch_id);
        // A choice is a Fabric launch exactly when its launch id differs from the release id.
        EXPECT_EQ(choice.fabric, c.launch_id != c.release);
        // A note with a '*' is matched by the text before and after it, since the middle is a
        // transport error message that varies.
        if (std::size_t star = c.note.find('*'); star != std::string::npos) {
            EXPECT_TRUE(choice.note.starts_with(c.note.substr(0, star)) &&
                        choice.note.ends_with(c.note.substr(star + 1)))
                << choice.note;
        } else {
            EXPECT_EQ(choice.note, c.note);
        }
        // The loader list lookup fails, and so prints its line, only when the meta service cannot
        // be reached at all. When only the game list fails, the loader list still answers.
        bool loader_list_failed = c.meta == Meta::refused || c.meta == Meta::already_silent;
        EXPECT_EQ(printed.starts_with("Error fetching Fabric loader version: "), loader_list_failed)
            << printed;
        if (c.meta == Meta::already_silent) {
            // The earlier time-out means the choice is made without asking the mirror anything.
            EXPECT_EQ(mirror.server().request_count(), requests);
        }
    }
}

// A time-out marks the rest of the launch offline; a refused connection does not.
TEST(Reachability, OnlyATimeOutSkipsTheLaunchsFurtherLookups) {
    test::HttpServer service;
    service.route("GET", "/x", [](const auto&) { return test::HttpResponse::text(200, "x"); });
    auto ask = [&] {
        return net::request(
            {.url = service.url("/x"), .total_timeout = std::chrono::milliseconds(300)});
    };
    Reachability network;
    EXPECT_EQ(network.lookup(ask).body, "x");

    // A refused connection throws but is not remembered, so silent_host stays empty and later
    // lookups are still tried.
    service.set_reach(test::Reach::refusing);
    EXPECT_THROW(network.lookup(ask), net::TransportError);
    EXPECT_FALSE(network.silent_host());

    // A silent server lets the 300 ms total time-out expire; that failure records the host and
    // port.
    service.set_reach(test::Reach::silent);
    EXPECT_THROW(network.lookup(ask), net::TransportError);
    EXPECT_EQ(network.silent_host(), "127.0.0.1:" + std::to_string(service.port()));
    std::size_t asked = service.request_count();
    service.set_reach(test::Reach::serving);
    // Once a host is recorded, lookup throws SkippedLookupError without calling ask, even though
    // the service serves again. The unchanged request count shows nothing was sent.
    try {
        network.lookup(ask);
        ADD_FAILURE() << "asked again";
    } catch (const SkippedLookupError& e) {
        EXPECT_EQ(std::string(e.what()), "127.0.0.1:" + std::to_string(service.port()) +
                                             " did not answer earlier in this launch");
    }
    EXPECT_EQ(service.request_count(), asked);
}

TEST(Fabric, InstallFromAnEmptyGameFolderAndAgain) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.20.1"}));
    test::serve_fabric(mirror);
    TempFolder game;
    const std::string id = "fabric-loader-0.14.21-1.20.1";
    std::vector<std::string> statuses;
    // Only the status callback is given; the two progress callbacks stay empty.
    CallbackRecord callback{[&](const std::string& s) { statuses.push_back(s); }, {}, {}};
    // The game folder is empty, so installing the loader has to install release 1.20.1 first.
    install_fabric("1.20.1", game.path(), "0.14.21", callback, mirror.endpoints(), quick_options());

    // The release first (its profile was missing), then the loader.
    std::vector<std::string> ids;
    for (const auto& v : get_installed_versions(game.path()))
        ids.push_back(v.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1.20.1", id}));
    testing::expect_complete(game.path(), "1.20.1", mirror);
    EXPECT_EQ(statuses.back(), "Installed " + id);

    // The profile as served, under the id it is launched by.
    GameLayout layout(game.path());
    Json served = Json::parse(test::read_file_bytes(layout.profile_path(id)));
    EXPECT_EQ(served["inheritsFrom"], "1.20.1");
    EXPECT_EQ(served["mainClass"], "net.fabricmc.loader.impl.launch.knot.KnotClient");
    EXPECT_EQ(served["libraries"].size(), 11u);
    EXPECT_EQ(test::read_file_bytes(layout.libraries_dir() /
                                    "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar"),
              test::read_file_bytes(test::test_game_loader_jar()));
    EXPECT_EQ(test::read_file_bytes(layout.libraries_dir() / "org/ow2/asm/asm/9.5/asm-9.5.jar"),
              "library org.ow2.asm:asm:9.5\n");
    // The served profile lists 11 libraries, and each one is fetched from the maven once.
    EXPECT_EQ(requests_under(mirror.server(), "/fabric-maven/"), 11u);

    // Again: nothing is fetched from the maven, and the release is not installed again.
    std::size_t manifest_requests =
        mirror.server().request_count("/meta/mc/game/version_manifest_v2.json");
    install_fabric("1.20.1", game.path(), "0.14.21", {}, mirror.endpoints(), quick_options());
    EXPECT_EQ(requests_under(mirror.server(), "/fabric-maven/"), 11u);
    EXPECT_EQ(mirror.server().request_count("/meta/mc/game/version_manifest_v2.json"),
              manifest_requests);
}

TEST(Fabric, LibrariesWithDigestsAreVerified) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.20.1"}));
    test::FabricMirrorOptions fabric;
    fabric.digests = true;
    test::serve_fabric(mirror, fabric);
    TempFolder game;
    install_fabric("1.20.1", game.path(), "0.19.3", {}, mirror.endpoints(), quick_options());
    // A damaged library is fetched again when the profile gives its digest.
    fs::path asm_jar = GameLayout(game.path()).libraries_dir() / "org/ow2/asm/asm/9.5/asm-9.5.jar";
    std::ofstream(asm_jar, std::ios::binary) << "damaged";
    install_fabric("1.20.1", game.path(), "0.19.3", {}, mirror.endpoints(), quick_options());
    // The mirror serves each library as its coordinate line, so finding it again shows a fresh
    // download replaced the damaged bytes.
    EXPECT_EQ(test::read_file_bytes(asm_jar), "library org.ow2.asm:asm:9.5\n");
}

TEST(Fabric, ReleaseFilesTheRunVerifiedAreNotReadAgain) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.20.1"}));
    test::serve_fabric(mirror);
    TempFolder game;
    GameLayout layout(game.path());
    InstallOptions run = quick_options();
    // A shared VerifiedFiles set carries across installs which files this run already checked. The
    // last install below runs without it.
    run.verified = std::make_shared<VerifiedFiles>();
    install_minecraft_version("1.20.1", game.path(), {}, mirror.endpoints(), run);

    // Two files altered behind the installer's back, their sizes kept: the client jar keeps its
    // time of last change too, so the run takes it as verified without reading it; the
    // library's time changes, so it is read, found wrong and fetched again.
    auto alter = [](const fs::path& file, std::optional<fs::file_time_type> time) {
        fs::file_time_type before = fs::last_write_time(file);
        std::string bytes = test::read_file_bytes(file);
        // Flipping bit 0x20 of the middle byte changes the content while keeping the size.
        bytes[bytes.size() / 2] ^= 0x20;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        // The file gets the given time, or one five seconds later than it had, so only the second
        // kind looks changed.
        fs::last_write_time(file, time.value_or(before + std::chrono::seconds(5)));
    };
    fs::path client = layout.client_jar("1.20.1");
    // The first library without rules is downloaded on any system the test runs on, so its file is
    // sure to exist.
    const Json* library_entry = nullptr;  // the first one used everywhere
    for (const Json& entry : mirror.profile("1.20.1")["libraries"]) {
        if (!library_entry && !entry.contains("rules"))
            library_entry = &entry;
    }
    const Json& library = (*library_entry)["downloads"]["artifact"];
    fs::path library_file = layout.libraries_dir() / library["path"].get<std::string>();
    alter(client, fs::last_write_time(client));
    alter(library_file, std::nullopt);
    std::string client_path =
        path_on(mirror, mirror.profile("1.20.1")["downloads"]["client"]["url"].get<std::string>());
    std::string library_path = path_on(mirror, library["url"].get<std::string>());
    // After the first install, each file has been fetched exactly once.
    ASSERT_EQ(mirror.server().request_count(client_path), 1u);
    ASSERT_EQ(mirror.server().request_count(library_path), 1u);

    std::int64_t max = 0, done = 0;
    CallbackRecord callback{
        {}, [&](std::int64_t v) { done = v; }, [&](std::int64_t v) { max = v; }};
    install_fabric("1.20.1", game.path(), "0.14.21", callback, mirror.endpoints(), run);
    // The client jar keeps its size and time, so the shared set accepts it unread. The library's
    // new time makes it be hashed, found wrong and fetched again.
    EXPECT_EQ(mirror.server().request_count(client_path), 1u);
    EXPECT_EQ(mirror.server().request_count(library_path), 2u);
    // Files taken as verified still count in the progress: every file of the merged profile.
    EXPECT_GT(max, 3000);
    // done reaching max shows that files accepted without reading are reported as finished too.
    EXPECT_EQ(done, max);

    // Another run reads every file again and finds the client jar.
    install_fabric("1.20.1", game.path(), "0.14.21", {}, mirror.endpoints(), quick_options());
    // Without the shared set, the client jar is hashed, found altered and fetched a second time.
    EXPECT_EQ(mirror.server().request_count(client_path), 2u);
    testing::expect_complete(game.path(), "1.20.1", mirror);
}

TEST(Fabric, HostileAnswersAreRefusedBeforeTheyAreRead) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.20.1"}));
    test::serve_fabric(mirror);
    TempFolder game;
    const std::string id = "fabric-loader-0.14.21-1.20.1";
    // The loader profile path is the meta service's path on the mirror plus the profile route for
    // 1.20.1 and 0.14.21.
    const std::string profile_path = path_on(mirror, mirror.endpoints().fabric_meta) +
                                     "/v2/versions/loader/1.20.1/0.14.21/profile/json";
    struct Case {
        const char* name;
        test::HttpResponse answer;
        std::string message;
    };
    // The limits checked are nesting above 512 levels and bodies above 16 MiB (16 << 20 = 16777216
    // bytes, plus one byte).
    const Case cases[] = {
        {"nested 100,000 levels deep", test::HttpResponse::json(200, deeply_nested()),
         "the document nests deeper than 512 levels"},
        {"larger than 16 MiB",
         test::HttpResponse::generated(
             (16 << 20) + 1,
             [](std::uint64_t, std::span<char> out) { std::fill(out.begin(), out.end(), ' '); }),
         "the answer exceeds the limit of 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler captures the current case by reference, so each install receives that case's
        // answer.
        mirror.server().route("GET", profile_path,
                              [&](const test::HttpRequest&) { return c.answer; });
        try {
            install_fabric("1.20.1", game.path(), "0.14.21", {}, mirror.endpoints(),
                           quick_options());
            ADD_FAILURE() << "not refused";
        } catch (const InstallError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Fetching the Fabric profile of " + id + " failed: " + c.message);
        }
        // A refused answer leaves no profile file behind for the loader id.
        EXPECT_FALSE(fs::exists(GameLayout(game.path()).profile_path(id)));
    }
    // A loader version holding control characters is refused, and echoed escaped.
    try {
        // The carriage return, line feed, ESC and BEL make the id unusable as a file name. The
        // message shows them escaped as \r, \n, \x1b and \x07, not raw.
        install_fabric("1.20.1", game.path(), "0.15\r\n\x1b]0;x\x07", {}, mirror.endpoints());
        ADD_FAILURE() << "not refused";
    } catch (const UnsafeDocumentError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "Fabric version id \"fabric-loader-0.15\\r\\n\\x1b]0;x\\x07-1.20.1\" is refused: it "
            "is not a plain file name");
    }
}

TEST(Fabric, UnknownLoaderFailsAndLeavesNothingInstalled) {
    test::GameMirror mirror(test::test_game_mirror_options({"1.20.1"}));
    test::serve_fabric(mirror);
    TempFolder game;
    try {
        // The mirror knows no loader 9.9.9, so the profile request answers 404.
        install_fabric("1.20.1", game.path(), "9.9.9", {}, mirror.endpoints(), quick_options());
        ADD_FAILURE() << "no failure";
    } catch (const InstallError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "Fetching the Fabric profile of fabric-loader-9.9.9-1.20.1 failed: 404 - "))
            << e.what();
    }
    // The release installed before the loader profile was asked for stays in place; no loader
    // profile is added.
    auto installed = get_installed_versions(game.path());
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].id, "1.20.1");
    // A release id with a parent step is refused as unsafe before anything is installed under it.
    EXPECT_THROW(install_fabric("../1.20.1", game.path(), "0.14.21", {}, mirror.endpoints()),
                 UnsafeDocumentError);
}

}  // namespace
}  // namespace norvane::engine
