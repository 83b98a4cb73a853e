/*
 * Tests the version catalogue against a local mirror of the manifest, and against endpoints that
 * refuse the connection, answer 404 or return a manifest entry without "type". On success the full
 * list and the releases drawn from it are checked, and nothing is printed. On failure both release
 * calls print one line starting "Error fetching version list: " and return the fixed list below,
 * as a fresh copy each time, while get_version_list throws instead.
 */
#include <gtest/gtest.h>

#include "engine/catalogue.h"
#include "engine/errors.h"
#include "engine/minecraft_engine.h"
#include "support/game_mirror.h"

namespace norvane::engine {
namespace {

// The list both release calls return whenever the manifest cannot be fetched or read; it is
// compared element by element, so its order matters.
const std::vector<std::string> kFallback = {"1.20.4", "1.20.1", "1.19.4", "1.18.2",
                                            "1.16.5", "1.12.2", "1.8.9"};

TEST(Catalogue, VersionListAndReleasesFromTheManifest) {
    test::GameMirror mirror;
    auto versions = get_version_list(mirror.endpoints());
    ASSERT_EQ(versions.size(), 907u);
    EXPECT_EQ(versions[0].id, "26.3-snapshot-9");
    ::testing::internal::CaptureStdout();
    auto releases = get_minecraft_releases(mirror.endpoints());
    // A successful fetch writes nothing to standard output; only failures print.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(releases.size(), 102u);
    EXPECT_EQ(releases[0], "26.2");
    // The release filter must not repeat an id that the manifest lists once.
    EXPECT_EQ(std::count(releases.begin(), releases.end(), "1.20.1"), 1);
    ReleaseList fetched = load_minecraft_releases(mirror.endpoints());
    EXPECT_EQ(fetched.ids, releases);
    // No failure text means the list came from the manifest, not from the fallback.
    EXPECT_EQ(fetched.failure, std::nullopt);
}

TEST(Catalogue, UnreachableOrBrokenListGivesAFreshFallbackEachCall) {
    test::HttpServer server;
    // Answers 200 with valid JSON whose only entry lacks "type", so the download succeeds and
    // reading the entry fails.
    server.route("GET", "/broken/mc/game/version_manifest_v2.json", [](const test::HttpRequest&) {
        return test::HttpResponse::json(200, "{\"versions\": [{\"id\": \"1\"}]}");
    });
    auto refused = config::load_endpoints(R"({"mojang_meta": "http://127.0.0.1:1"})");
    // "/down" has no route on the server, which answers 404; the message then shows "404 - "
    // followed by the body.
    auto failing = config::load_endpoints("{\"mojang_meta\": \"" + server.url("/down") + "\"}");
    auto broken = config::load_endpoints("{\"mojang_meta\": \"" + server.url("/broken") + "\"}");
    struct Case {
        const config::Endpoints& endpoints;
        // Only a prefix is compared, since what follows depends on the failure's details.
        std::string message_start;
    };
    for (const Case& c :
         {Case{refused, "Error fetching version list: Fetching the version manifest failed: "},
          Case{failing,
               "Error fetching version list: Fetching the version manifest failed: 404 - "},
          Case{broken,
               "Error fetching version list: A version manifest entry did not contain "
               "\"type\"\n"}}) {
        ::testing::internal::CaptureStdout();
        auto first = get_minecraft_releases(c.endpoints);
        std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(printed.starts_with(c.message_start)) << printed;
        EXPECT_TRUE(printed.ends_with("\n")) << printed;
        EXPECT_EQ(first, kFallback);
        // Changing the returned list must not reach the next call, which is still expected to
        // equal kFallback.
        first.insert(first.begin(), "1.7.10");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(get_minecraft_releases(c.endpoints), kFallback);
        EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with(c.message_start));
        // The play tab learns that the list is the fallback, and why (a connection failure
        // names the milliseconds it took, so each call's text is its own).
        ::testing::internal::CaptureStdout();
        ReleaseList list = load_minecraft_releases(c.endpoints);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Error fetching version list: " + list.failure.value_or("") + "\n");
        EXPECT_EQ(list.ids, kFallback);
    }

    // Only the release calls fall back; the raw list call lets the failure out as InstallError.
    EXPECT_THROW(get_version_list(refused), InstallError);
}

}  // namespace
}  // namespace norvane::engine
