/*
 * Exercises the Modrinth client against a loopback fake server: search requests and the facets
 * they send, project version listings, choice of a version's primary file, verified downloads into
 * a mods folder, icon fetching, and the helpers that read search hits and build site addresses.
 * Most tests build a fresh Modrinth fixture, whose endpoint table routes each call to the fake,
 * then read the fake's request log to check exactly what was sent. Failures are checked by kind:
 * ModrinthStatusError carries an HTTP status, while other ModrinthError failures cover bad bodies,
 * size limits, unusable records and unreachable servers.
 */
#include "content/modrinth_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "net/hash.h"
#include "net/url.h"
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

// table is declared after fake, so it is initialised from the fake's endpoint description and
// sends the client's calls to the fake.
struct Modrinth {
    FakeModrinth fake;
    config::Endpoints table = config::load_endpoints(fake.endpoints_json());
};

// Directory iteration order is unspecified, so the names are sorted to allow comparison with a
// fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string query_value(const HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : net::parse_query(request.query)) {
        if (key == name)
            return value;
    }
    return "<none>";
}

// --- search -------------------------------------------------------------------------------

TEST(ModrinthSearch, SendsQueryFacetsAndLimitInThatOrder) {
    struct Case {
        std::string query, type, version, raw_query, facets;
    };
    // The raw query is compared byte for byte, which fixes the order query, facets, limit and the
    // form encoding ('+' for spaces, %XX for punctuation). The second case shows the version text
    // sent untrimmed and no loader facet for resource packs.
    const Case cases[] = {
        {"", "mod", "1.20.1",
         "query=&facets=%5B%5B%22project_type%3Amod%22%5D%2C+%5B%22categories%3Afabric%22%5D%2C+"
         "%5B%22versions%3A1.20.1%22%5D%5D&limit=15",
         R"([["project_type:mod"], ["categories:fabric"], ["versions:1.20.1"]])"},
        {"fabric api", "resourcepack", " 1.20.4 ",
         "query=fabric+api&facets=%5B%5B%22project_type%3Aresourcepack%22%5D%2C+"
         "%5B%22versions%3A+1.20.4+%22%5D%5D&limit=15",
         R"([["project_type:resourcepack"], ["versions: 1.20.4 "]])"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.facets);
        Modrinth m;
        Json hits = modrinth_search(test.query, test.type, test.version, m.table);
        // The fake's default search answer holds two hits.
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0]["title"], "Xaero's Minimap");
        EXPECT_EQ(hits[1]["slug"], "compass-to-map-xaeros");
        auto log = m.fake.server().requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, "GET");
        EXPECT_EQ(log[0].path, FakeModrinth::kSearchPath);
        EXPECT_EQ(log[0].query, test.raw_query);
        EXPECT_EQ(query_value(log[0], "facets"), test.facets);
    }
}

// The version text contains quote, bracket and comma characters. It must stay escaped inside its
// one facet string, so there are still three groups and the last holds a single string.
TEST(ModrinthSearch, VersionTextCannotChangeTheFacets) {
    Modrinth m;
    modrinth_search("", "mod", R"(1.20"], ["project_type:modpack)", m.table);
    auto log = m.fake.server().requests();
    ASSERT_EQ(log.size(), 1u);
    Json facets = Json::parse(query_value(log[0], "facets"));
    ASSERT_EQ(facets.size(), 3u);
    EXPECT_EQ(facets[2], Json::array({R"(versions:1.20"], ["project_type:modpack)"}));
}

TEST(ModrinthSearch, AnswersBecomeHitsOrTheRightFailure) {
    // Twenty hits exceed the limit of 15 that the request asks for. The client must cut the list
    // to 15 in order, so the last hit kept is p14.
    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i) {
        // Appended: mingw-w64's gcc 12 takes "p" + to_string(i) for an out-of-bounds copy.
        std::string id = "p";
        id += std::to_string(i);
        twenty.push_back({{"project_id", id}});
    }
    struct Case {
        HttpResponse answer;
        int hits;                       // expected count, or -1 for a failure
        long status;                    // of a status failure, 0 for an error failure
        const char* message = nullptr;  // of an error failure, when checked
    };
    // A missing hits key counts as zero hits. An HTML body and a top-level array fail as errors,
    // while 500 and 429 fail as status failures carrying that code.
    const Case cases[] = {
        {HttpResponse::json(200, R"({"hits":[],"offset":0,"limit":15,"total_hits":0})"), 0, 0},
        {HttpResponse::json(200, R"({"offset":0})"), 0, 0},
        {HttpResponse::json(200, Json{{"hits", twenty}}.dump()), 15, 0},
        {HttpResponse::text(200, "<html>maintenance</html>", "text/html"), -1, 0},
        {HttpResponse::json(200, "[]"), -1, 0},
        {HttpResponse::json(500, R"({"error":"internal"})"), -1, 500},
        {HttpResponse::json(429, R"({"error":"ratelimited"})"), -1, 429},
        {HttpResponse::json(200, std::string(100000, '[') + std::string(100000, ']')), -1, 0,
         "Modrinth's answer is refused: the document nests deeper than 512 levels"},
        {HttpResponse::generated(
             (32 << 20) + 1,
             [](std::uint64_t, std::span<char> out) { std::fill(out.begin(), out.end(), ' '); }),
         -1, 0, "the answer exceeds the limit of 33554432 bytes"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.answer.body);
        Modrinth m;
        m.fake.server().route("GET", FakeModrinth::kSearchPath,
                              [&](const HttpRequest&) { return test.answer; });
        // A status failure is checked for its code and its exact message. Any other ModrinthError
        // must belong to a case marked -1 with status 0.
        try {
            Json hits = modrinth_search("", "mod", "1.20.1", m.table);
            EXPECT_EQ(static_cast<int>(hits.size()), test.hits);
            if (test.hits == 15) {
                EXPECT_EQ(hits[14]["project_id"], "p14");
            }
        } catch (const ModrinthStatusError& e) {
            EXPECT_EQ(e.status(), test.status);
            EXPECT_EQ(std::string(e.what()), "HTTP status code " + std::to_string(test.status));
        } catch (const ModrinthError& e) {
            EXPECT_EQ(test.hits, -1);
            EXPECT_EQ(test.status, 0);
            if (test.message) {
                EXPECT_STREQ(e.what(), test.message);
            }
        }
    }
}

TEST(ModrinthSearch, UnreachableServiceIsAnErrorFailure) {
    // The fixture is destroyed at the end of the inner block, so its server is gone while the
    // copied table still points at its address. Both calls must then fail as errors.
    config::Endpoints table;
    {
        Modrinth gone;
        table = gone.table;
    }
    EXPECT_THROW(modrinth_search("", "mod", "1.20.1", table), ModrinthError);
    EXPECT_THROW(modrinth_project_versions("lithium", "1.20.1", true, table), ModrinthError);
}

// --- versions -----------------------------------------------------------------------------

TEST(ModrinthVersions, ProjectIsOnePathSegmentAndFiltersFollowTheFabricSwitch) {
    struct Case {
        std::string project;
        bool fabric;
        std::string path, query;
    };
    // The project id is percent-encoded as one path segment, so a slash, question mark or hash
    // cannot change the path or start a query. With the fabric switch off, only game_versions is
    // sent.
    const Case cases[] = {
        {"gvQqBUqZ", true, "/api/v2/project/gvQqBUqZ/version",
         "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.20.4%22%5D"},
        {"my pack/../x?y#z", false, "/api/v2/project/my%20pack%2F..%2Fx%3Fy%23z/version",
         "game_versions=%5B%221.20.4%22%5D"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.project);
        Modrinth m;
        Json versions = modrinth_project_versions(test.project, "1.20.4", test.fabric, m.table);
        // The fake's version fixture holds 43 versions, with the newest first.
        ASSERT_EQ(versions.size(), 43u);
        EXPECT_EQ(versions[0]["name"], "Lithium 0.12.1");
        auto log = m.fake.server().requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].path, test.path);
        EXPECT_EQ(log[0].query, test.query);
    }
}

TEST(ModrinthVersions, EmptyListIsAResultAndBadAnswersFail) {
    Modrinth m;
    // The handler is copied into the route for every path under the project prefix. Each call to
    // answer_with changes what the next request receives.
    auto answer_with = [&](HttpResponse response) {
        m.fake.server().route_prefix("GET", FakeModrinth::kProjectPrefix,
                                     [response](const HttpRequest&) { return response; });
    };
    // An empty array is a valid empty result. Afterwards, a 404 must surface its status, and a
    // non-JSON body or an object in place of the array must fail.
    answer_with(HttpResponse::json(200, "[]"));
    EXPECT_EQ(modrinth_project_versions("x", "1.20.1", true, m.table), Json::array());

    answer_with(HttpResponse::json(404, R"({"error":"not_found"})"));
    try {
        modrinth_project_versions("x", "1.20.1", true, m.table);
        ADD_FAILURE() << "no failure";
    } catch (const ModrinthStatusError& e) {
        EXPECT_EQ(e.status(), 404);
    }
    answer_with(HttpResponse::text(200, "not json"));
    EXPECT_THROW(modrinth_project_versions("x", "1.20.1", true, m.table), ModrinthError);
    answer_with(HttpResponse::json(200, R"({"versions":[]})"));
    EXPECT_THROW(modrinth_project_versions("x", "1.20.1", true, m.table), ModrinthError);
}

// --- primary file -------------------------------------------------------------------------

TEST(ModrinthPrimaryFile, MarkedFileElseFirstElseNone) {
    const Json a = {{"filename", "a.jar"}, {"primary", false}};
    const Json b = {{"filename", "b.jar"}, {"primary", true}};
    const Json c = {{"filename", "c.jar"}};
    // b carries the primary mark, so it wins over the earlier a. When no file is marked, the first
    // file is chosen. An empty or missing files list gives nothing.
    EXPECT_EQ(select_primary_file({{"files", {a, b, c}}}), b);
    EXPECT_EQ(select_primary_file({{"files", {a, c}}}), a);
    EXPECT_EQ(select_primary_file({{"files", Json::array()}}), std::nullopt);
    EXPECT_EQ(select_primary_file({{"name", "no files"}}), std::nullopt);

    Json real = Json::parse(FakeModrinth::fixture("modrinth/v2_project_lithium_version.json"));
    auto file = select_primary_file(real[0]);
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["filename"], "lithium-fabric-mc1.20.4-0.12.1.jar");
}

// --- download -----------------------------------------------------------------------------

class ModrinthDownload : public ::testing::Test {
  protected:
    // Serves bytes at a path of the fake file host and returns a record for them.
    Json serve(const std::string& path, const std::string& bytes, Faults faults = {}) {
        // The route adds "/cdn" so that it matches cdn_url(path). The record carries both digests
        // of the served bytes, so a download passes its checks unless a test changes the hashes or
        // the faults spoil the bytes.
        m.fake.server().route(
            "GET", "/cdn" + path,
            [bytes](const HttpRequest&) { return HttpResponse::text(200, bytes); }, faults);
        return {{"hashes", {{"sha512", net::sha512_hex(bytes)}, {"sha1", net::sha1_hex(bytes)}}},
                {"url", m.fake.cdn_url(path)},
                {"filename", "lithium.jar"},
                {"primary", true},
                {"size", bytes.size()}};
    }

    Modrinth m;
    TempDir dir;
    // The mods folder is two levels below the temporary folder and is not created here, so
    // download_to_file must create it.
    fs::path mods = dir.path() / "game" / "mods";
};

TEST_F(ModrinthDownload, WritesTheWholeFileUnderItsNameAndLeavesNothingElse) {
    // 300000 bytes follow a cycle of 251 values that includes zero bytes. Truncation, newline
    // conversion or stopping at a zero byte would all show in the comparison.
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    Json file = serve("/data/x/lithium.jar", bytes);
    fs::path written = download_to_file(file, mods, m.table);
    EXPECT_EQ(written, mods / "lithium.jar");
    EXPECT_EQ(read_bytes(written), bytes);
    // Only the final file remains, so no temporary file is left behind.
    EXPECT_EQ(names_in(mods), std::vector<std::string>{"lithium.jar"});
}

TEST_F(ModrinthDownload, PublicFileAddressesAreFetchedFromTheConfiguredHost) {
    Json file = serve("/data/gvQqBUqZ/versions/nMhjKWVE/lithium.jar", "jar bytes");
    // The record names the public file host, yet the bytes must come from the fake. The client
    // therefore fetches such addresses from the host set in the table.
    file["url"] = "https://cdn.modrinth.com/data/gvQqBUqZ/versions/nMhjKWVE/lithium.jar";
    EXPECT_EQ(read_bytes(download_to_file(file, mods, m.table)), "jar bytes");
}

TEST_F(ModrinthDownload, FileNameIsTheLastPathComponentOnly) {
    Json file = serve("/f.jar", "data");
    // Each name is cut to its last component, with a backslash treated as a separator on every
    // platform, since "..\\name.jar" also gives name.jar. Repeated writes overwrite the one file,
    // and nothing appears outside mods.
    for (const char* name : {"sub/dir/name.jar", "..\\name.jar", "../../name.jar", "name.jar"}) {
        SCOPED_TRACE(name);
        file["filename"] = name;
        EXPECT_EQ(download_to_file(file, mods, m.table), mods / "name.jar");
        EXPECT_EQ(names_in(mods), std::vector<std::string>{"name.jar"});
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"game"});
    }
}

TEST_F(ModrinthDownload, ColonInTheNameIsRefusedOnlyOnWindows) {
    Json file = serve("/f.jar", "data");
    for (const char* name : {"mod:1.0.jar", "C:evil.jar"}) {
        SCOPED_TRACE(name);
        file["filename"] = name;
        // A drive prefix or a data stream on Windows, an ordinary character elsewhere.
        if (fs::path("C:x").has_root_name()) {
            EXPECT_THROW(download_to_file(file, mods, m.table), ModrinthError);
        } else {
            EXPECT_EQ(download_to_file(file, mods, m.table), mods / name);
            EXPECT_EQ(read_bytes(mods / name), "data");
        }
    }
}

TEST_F(ModrinthDownload, RecordsWithoutAUsableNameOrAddressFailBeforeAnyRequest) {
    Json good = serve("/f.jar", "data");
    std::vector<Json> bad;
    // None of these names has a usable last component: empty, ".", "..", a trailing separator, and
    // names ending in "..". A missing filename, a missing url and a non-HTTP scheme are added
    // after them.
    for (const char* name : {"", ".", "..", "dir/", "a\\..", "mods/.."}) {
        Json file = good;
        file["filename"] = name;
        bad.push_back(file);
    }
    Json no_name = good;
    no_name.erase("filename");
    bad.push_back(no_name);
    Json no_url = good;
    no_url.erase("url");
    bad.push_back(no_url);
    Json not_http = good;
    not_http["url"] = "file:///etc/passwd";
    bad.push_back(not_http);
    for (const Json& file : bad) {
        SCOPED_TRACE(file.dump());
        EXPECT_THROW(download_to_file(file, mods, m.table), ModrinthError);
    }
    // A refused name is quoted with its control characters escaped.
    Json hostile = good;
    // The name ends in a separator, so its last part is empty. The message must show the control
    // characters as escapes rather than as raw bytes.
    hostile["filename"] = "\x1b]0;owned\x07\r\n/";
    try {
        download_to_file(hostile, mods, m.table);
        ADD_FAILURE() << "not refused";
    } catch (const ModrinthError& e) {
        EXPECT_STREQ(e.what(),
                     "The file name \"\\x1b]0;owned\\x07\\r\\n/\" has no usable last part.");
    }
    // No refused record reached the server, so the checks run before any request is made.
    EXPECT_EQ(m.fake.server().request_count(), 0u);
}

TEST_F(ModrinthDownload, FailuresLeaveNoFileAndKeepTheExistingOne) {
    std::string bytes(50000, 'x');
    enum class Kind { status, error };
    struct Case {
        const char* what;
        Json file;
        Kind kind;
    };
    Json missing = serve("/missing.jar", bytes);
    // This route replaces the one that serve installed, so the record is valid but its address
    // answers 404.
    m.fake.server().route("GET", "/cdn/missing.jar",
                          [](const HttpRequest&) { return HttpResponse::text(404, "Not Found"); });
    // Each attempt is cut after 20000 of the 50000 bytes.
    Json dropped =
        serve("/dropped.jar", bytes, Faults{.drop_times = Faults::kAlways, .drop_after = 20000});
    Json corrupt = serve("/corrupt.jar", bytes, Faults{.corrupt_times = Faults::kAlways});
    Json wrong_sha1 = serve("/sha1.jar", bytes);
    // Only a SHA-1 is given, and it is of other bytes, so the SHA-1 check is the one that must
    // fail.
    wrong_sha1["hashes"] = {{"sha1", net::sha1_hex("other bytes")}};
    const Case cases[] = {
        {"404", missing, Kind::status},
        {"connection dropped mid-body", dropped, Kind::error},
        {"SHA-512 mismatch", corrupt, Kind::error},
        {"SHA-1 mismatch", wrong_sha1, Kind::error},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case starts with a lithium.jar of other content. A failing download must neither
        // replace that file nor leave a temporary file beside it.
        fs::remove_all(mods);
        fs::create_directories(mods);
        write_bytes(mods / "lithium.jar", "the file installed before");
        try {
            download_to_file(test.file, mods, m.table);
            ADD_FAILURE() << "no failure";
        } catch (const ModrinthStatusError& e) {
            EXPECT_EQ(test.kind, Kind::status);
            EXPECT_EQ(e.status(), 404);
        } catch (const ModrinthError& e) {
            EXPECT_EQ(test.kind, Kind::error) << e.what();
        }
        EXPECT_EQ(names_in(mods), std::vector<std::string>{"lithium.jar"});
        EXPECT_EQ(read_bytes(mods / "lithium.jar"), "the file installed before");
    }
    // A 404 into a folder that held nothing creates no file at all.
    fs::remove_all(mods);
    EXPECT_THROW(download_to_file(missing, mods, m.table), ModrinthStatusError);
    // Either outcome passes: the folder was never created, or it was created but left empty.
    EXPECT_TRUE(!fs::exists(mods) || fs::is_empty(mods));
}

TEST_F(ModrinthDownload, DigestChoiceAndCase) {
    const std::string bytes = "fabric mod";
    Json file = serve("/d.jar", bytes);
    std::string upper = net::sha512_hex(bytes);
    // An upper-case copy of the hex digest checks that the comparison ignores case.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // SHA-512 wins over a wrong SHA-1; hex case does not matter; no digest means no check.
    const Json hashes[] = {
        {{"sha512", net::sha512_hex(bytes)}, {"sha1", net::sha1_hex("something else")}},
        {{"sha512", upper}},
        {{"sha1", net::sha1_hex(bytes)}},
        Json::object(),
    };
    for (const Json& h : hashes) {
        SCOPED_TRACE(h.dump());
        file["hashes"] = h;
        EXPECT_EQ(read_bytes(download_to_file(file, mods, m.table)), bytes);
    }
    // A record with no hashes key at all is also written without any check.
    file.erase("hashes");
    EXPECT_EQ(read_bytes(download_to_file(file, mods, m.table)), bytes);
}

TEST_F(ModrinthDownload, OverlappingDownloadsOfOneNameEachUseTheirOwnTemporaryFile) {
    const std::string first(40000, '1');
    const std::string second(40000, '2');
    // The slow download stalls after 10000 of its 40000 bytes. wait_for_stalls ensures it is held
    // mid-body before the fast download of the same name runs to completion. Releasing the stall
    // then lets the slow one finish last.
    Json slow =
        serve("/first.jar", first, Faults{.stall_times = Faults::kAlways, .stall_after = 10000});
    Json fast = serve("/second.jar", second);
    std::optional<fs::path> slow_result;
    std::thread slow_download([&] { slow_result = download_to_file(slow, mods, m.table); });
    ASSERT_TRUE(m.fake.server().wait_for_stalls(1));
    EXPECT_EQ(read_bytes(download_to_file(fast, mods, m.table)), second);
    m.fake.server().release_stalls();
    slow_download.join();
    ASSERT_TRUE(slow_result);
    // The one that finished last leaves its file, whole.
    EXPECT_EQ(read_bytes(mods / "lithium.jar"), first);
    EXPECT_EQ(names_in(mods), std::vector<std::string>{"lithium.jar"});
}

// --- icons --------------------------------------------------------------------------------

// Stands in for the window's image decoder: takes bytes that start like a PNG file.
std::optional<RgbaImage> fake_png_decoder(std::string_view bytes) {
    // Only the first four bytes are checked. A match yields a 1x1 image whose four bytes form one
    // pixel.
    if (bytes.substr(0, 4) != "\x89PNG")
        return std::nullopt;
    return RgbaImage{1, 1, {1, 2, 3, 255}};
}

TEST(ModrinthIcon, GivesAnImageOrNothingAndNeverFails) {
    Modrinth m;
    auto& server = m.fake.server();
    server.route("GET", "/cdn/icon.png", [](const HttpRequest&) {
        return HttpResponse::text(200, "\x89PNG....", "image/png");
    });
    server.route("GET", "/cdn/page.png", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html></html>", "text/html");
    });
    server.route("GET", "/cdn/gone.png",
                 [](const HttpRequest&) { return HttpResponse::text(404, "\x89PNG"); });

    auto icon = fetch_project_icon(m.fake.cdn_url("/icon.png"), fake_png_decoder, m.table);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 1);
    EXPECT_EQ(icon->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));

    // One decoder throws. The other claims 2x2 pixels but supplies only four bytes where sixteen
    // are needed. fetch_project_icon must give no image for either.
    ImageDecoder throwing = [](std::string_view) -> std::optional<RgbaImage> {
        throw std::runtime_error("decoder broke");
    };
    ImageDecoder wrong_size = [](std::string_view) -> std::optional<RgbaImage> {
        return RgbaImage{2, 2, {1, 2, 3, 4}};
    };
    EXPECT_FALSE(fetch_project_icon(m.fake.cdn_url("/page.png"), fake_png_decoder, m.table));
    EXPECT_FALSE(fetch_project_icon(m.fake.cdn_url("/gone.png"), fake_png_decoder, m.table));
    EXPECT_FALSE(fetch_project_icon(m.fake.cdn_url("/icon.png"), throwing, m.table));
    EXPECT_FALSE(fetch_project_icon(m.fake.cdn_url("/icon.png"), wrong_size, m.table));
    // An address that cannot be parsed gives nothing. The empty address gives nothing without
    // making any request, which the unchanged count shows.
    EXPECT_FALSE(fetch_project_icon("not a url", fake_png_decoder, m.table));
    std::size_t requests = server.request_count();
    EXPECT_FALSE(fetch_project_icon("", fake_png_decoder, m.table));
    EXPECT_EQ(server.request_count(), requests);

    // As in the search test, the table outlives its server. An unreachable icon host still yields
    // no image rather than an exception.
    config::Endpoints gone_table;
    {
        Modrinth gone;
        gone_table = gone.table;
    }
    EXPECT_FALSE(fetch_project_icon("https://cdn.modrinth.com/data/x/icon.png", fake_png_decoder,
                                    gone_table));
}

// --- hits and website pages ---------------------------------------------------------------

TEST(ModrinthPages, HitFieldsAndPageAddresses) {
    Json hits = Json::parse(FakeModrinth::fixture("modrinth/v2_search.xaero.json"))["hits"];
    // hit_slug falls back to project_id when slug is missing or empty, and gives "" when both are
    // absent. hit_project_type defaults to resourcepack, and an empty or null icon_url gives
    // nothing.
    EXPECT_EQ(hit_slug(hits[0]), "xaeros-minimap");
    EXPECT_EQ(hit_slug({{"project_id", "1bokaNcj"}}), "1bokaNcj");
    EXPECT_EQ(hit_slug({{"slug", ""}, {"project_id", "1bokaNcj"}}), "1bokaNcj");
    EXPECT_EQ(hit_slug(Json::object()), "");
    EXPECT_EQ(hit_project_type(hits[0]), "mod");
    EXPECT_EQ(hit_project_type(Json::object()), "resourcepack");
    EXPECT_EQ(hit_icon_url(hits[0]), hits[0]["icon_url"].get<std::string>());
    EXPECT_EQ(hit_icon_url({{"icon_url", ""}}), std::nullopt);
    EXPECT_EQ(hit_icon_url({{"icon_url", nullptr}}), std::nullopt);

    // A default-constructed table builds addresses on the public site. The slug is percent-encoded
    // as one segment, so it cannot add path parts or a query.
    config::Endpoints defaults;
    EXPECT_EQ(mod_page_url("customskinloader", defaults),
              "https://modrinth.com/mod/customskinloader");
    EXPECT_EQ(project_page_url("resourcepack", "faithful-32x", defaults),
              "https://modrinth.com/resourcepack/faithful-32x");
    EXPECT_EQ(project_page_url("shader", "a/../b?c", defaults),
              "https://modrinth.com/shader/a%2F..%2Fb%3Fc");
    Modrinth m;
    // With the fake's table, page addresses point at the fake server under "/site".
    EXPECT_EQ(mod_page_url("lithium", m.table), m.fake.server().url("/site/mod/lithium"));
}

}  // namespace
}  // namespace norvane::content
