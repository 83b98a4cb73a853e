/*
 * Tests download_all against a local HttpServer that serves deterministic contents under /files/.
 * Each test checks three things: which files end up in the target folder, how many requests
 * reached the server, and what a thrown DownloadError says. The DownloadTest fixture installs one
 * prefix route in SetUp that looks names up in served_ under served_mutex_. serve() fills that map
 * and builds the matching DownloadItem, so it must run before the download that fetches the item.
 * Tests add routes for single paths, attach Faults to routes to make answers fail, throttle, stall
 * or trickle, and then read the server's request log.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "net/hash.h"
#include "support/http_server.h"

namespace norvane::net {
namespace {

namespace fs = std::filesystem;
using norvane::test::Faults;
using norvane::test::HttpRequest;
using norvane::test::HttpResponse;
using norvane::test::HttpServer;
using namespace std::chrono_literals;

// Deterministic contents of a named file: size bytes derived from the name.
std::string contents(const std::string& name, std::size_t size) {
    std::string out(size, '\0');
    // The name is folded into a 32-bit seed, and each output byte is the top 8 bits of x after one
    // multiply-add step. The same name and size therefore always give the same bytes, and a size
    // of 0 gives an empty string.
    std::uint32_t x = 2166136261u;
    for (char c : name)
        x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// A missing file leaves the stream failed, so this returns an empty string rather than throwing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file below the folder, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> out;
    // recursive_directory_iterator throws on a missing folder, so a folder that was never created
    // counts as holding nothing.
    if (!fs::exists(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), dir).generic_string());
    }
    // Sorted, with generic '/' separators, so tests can compare against a sorted literal list on
    // any platform.
    std::sort(out.begin(), out.end());
    return out;
}

// Compresses the input into the legacy .lzma (alone) format at preset 1; this is the form of the
// bodies served for Transform::lzma items.
std::string lzma_alone(const std::string& input) {
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 1);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(lzma_alone_encoder(&s, &opts), LZMA_OK);
    // The buffer is the input plus half its size plus 4096. A 500000-byte input gets 754096 bytes,
    // so one LZMA_FINISH call is expected to reach LZMA_STREAM_END. The resize below trims the
    // buffer to the bytes actually written.
    std::string out(input.size() + input.size() / 2 + 4096, '\0');
    s.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    s.avail_in = input.size();
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(out.size() - s.avail_out);
    lzma_end(&s);
    return out;
}

// A mirror serving named files under /files/ and a fresh target folder.
class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and different tests out of each
        // other's folders; remove_all clears what an earlier run may have left.
        dir_ = fs::temp_directory_path() /
               ("norvane_download_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        files_route_ = server_.route_prefix("GET", "/files/", [this](const HttpRequest& r) {
            // Strips the 7 characters of "/files/", so "/files/a/one.bin" looks up "a/one.bin".
            std::string name = r.path.substr(7);
            // A transfer cut off by a failed run may still be answered here while the test
            // serves the next files.
            std::lock_guard lock(served_mutex_);
            auto it = served_.find(name);
            // Names that were never served answer 404, which the missing-file test relies on.
            if (it == served_.end())
                return HttpResponse::text(404, "not found");
            return HttpResponse::text(200, it->second, "application/octet-stream");
        });
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Serves a file and returns the item that fetches it into the target folder.
    DownloadItem serve(const std::string& name, std::size_t size) {
        {
            std::lock_guard lock(served_mutex_);
            // Replaces any earlier contents under the same name, so a test may serve a name again.
            served_[name] = contents(name, size);
        }
        // The item expects exactly the served bytes (their SHA-1 and size) and places them under
        // dir_ at the same relative path as the name.
        return DownloadItem{.url = server_.url("/files/" + name),
                            .path = dir_ / name,
                            .sha1 = sha1_hex(served_[name]),
                            .size = size};
    }

    // Serves `count` small files under objects/ and returns their items.
    std::vector<DownloadItem> serve_many(int count) {
        std::vector<DownloadItem> items;
        for (int i = 0; i < count; ++i)
            items.push_back(serve("objects/" + std::to_string(i), 200 + i * 37 % 997));
        return items;
    }

    // Downloads the items and checks that the folder holds them all, verified, and nothing else.
    void fetch_all(const std::vector<DownloadItem>& items, const DownloadOptions& options);

    DownloadOptions quick_options() const {
        // A 10 ms retry delay keeps tests that retry fast; the 2 s stall timeout is loosened or
        // tightened per test.
        DownloadOptions o;
        o.retry_delay = 10ms;
        o.stall_timeout = 2000ms;
        return o;
    }

    // Declared before the server: the server's connection threads read it until the server
    // has joined them at its destruction.
    std::mutex served_mutex_;  // written by the test, read by the server's threads
    std::map<std::string, std::string> served_;
    HttpServer server_;
    // The id of the /files/ prefix route from SetUp; set_faults on it makes every file answered
    // through that route misbehave.
    HttpServer::RouteId files_route_ = 0;
    fs::path dir_;
};

TEST_F(DownloadTest, FetchesVerifiesAndReusesPresentFiles) {
    std::vector<DownloadItem> items{serve("a/one.bin", 10), serve("b/c/two.bin", 70000),
                                    serve("empty.bin", 0)};
    // Both entries have the same path, so the counts below expect the target to be fetched and
    // counted once.
    items.push_back(items[0]);  // the same target twice is fetched once
    std::vector<DownloadProgress> seen;
    DownloadOptions options = quick_options();
    options.on_progress = [&](const DownloadProgress& p) { seen.push_back(p); };
    download_all(items, options);

    EXPECT_EQ(files_below(dir_),
              (std::vector<std::string>{"a/one.bin", "b/c/two.bin", "empty.bin"}));
    for (const auto& [name, body] : served_)
        EXPECT_EQ(read_file(dir_ / name), body) << name;
    EXPECT_EQ(server_.request_count(), 3u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().files_done, 3u);
    EXPECT_EQ(seen.back().files_total, 3u);
    // 10 + 70000 + 0 bytes of the three distinct files.
    EXPECT_EQ(seen.back().bytes_done, 70010u);

    // Every target is present and matches its digest, so the server sees no new request.
    download_all(items, options);  // all present and verified: no request
    EXPECT_EQ(server_.request_count(), 3u);

    // A damaged file is fetched again.
    std::ofstream(dir_ / "a/one.bin", std::ios::binary) << "0123456789";
    download_all(items, options);
    EXPECT_EQ(server_.request_count(), 4u);
    EXPECT_EQ(read_file(dir_ / "a/one.bin"), served_["a/one.bin"]);
}

TEST_F(DownloadTest, WithoutHashTheSizeDecides) {
    DownloadItem item = serve("index.json", 300);
    // With no digest, the declared size is the only check a body must pass.
    item.sha1 = "";
    download_all({item}, quick_options());
    EXPECT_EQ(read_file(item.path), served_["index.json"]);

    // The server sends 300 bytes against an expected 299. The file is removed so the run must
    // fetch again, and the empty folder afterwards shows the rejected body was not kept under any
    // name.
    item.size = 299;  // the served size is wrong for this item
    fs::remove(item.path);
    EXPECT_THROW(download_all({item}, quick_options()), DownloadError);
    EXPECT_TRUE(files_below(dir_).empty());
}

TEST_F(DownloadTest, NonHttpAddressesAreRefusedBeforeAnyRequest) {
    DownloadItem good = serve("good.bin", 5);
    // The refusal comes before any request, even though the valid item is listed first, and the
    // message must name the refused item.
    DownloadItem bad{.url = "file:///etc/passwd", .path = dir_ / "passwd"};
    try {
        download_all({good, bad}, quick_options());
        FAIL() << "expected a refusal";
    } catch (const DownloadError& e) {
        EXPECT_NE(std::string(e.what()).find("passwd"), std::string::npos) << e.what();
    }
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(DownloadTest, MissingFileFailsNamingFileAndHost) {
    // The route answers 404 for this name, so the download fails no matter what digest and size
    // are expected.
    DownloadItem item{.url = server_.url("/files/absent.jar"),
                      .path = dir_ / "absent.jar",
                      .sha1 = sha1_hex("x"),
                      .size = 1};
    try {
        download_all({item}, quick_options());
        FAIL() << "expected a failure";
    } catch (const DownloadError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(item.path.string()), std::string::npos) << message;
        EXPECT_NE(message.find("127.0.0.1:" + std::to_string(server_.port())), std::string::npos)
            << message;
        EXPECT_NE(message.find("404"), std::string::npos) << message;
    }
    EXPECT_EQ(server_.request_count(), 1u);  // a 404 is not retried
    EXPECT_TRUE(files_below(dir_).empty());
}

// Every file below the folder is one of the served files with its served bytes: nothing
// partial at a final path and no temporary file left.
void expect_only_verified_files(const fs::path& dir,
                                const std::map<std::string, std::string>& served) {
    for (const auto& name : files_below(dir)) {
        auto it = served.find(name);
        ASSERT_NE(it, served.end()) << "unexpected file " << name;
        EXPECT_EQ(read_file(dir / name), it->second) << name;
    }
}

void DownloadTest::fetch_all(const std::vector<DownloadItem>& items,
                             const DownloadOptions& options) {
    download_all(items, options);
    // Equal counts plus a verified check for each file means the folder holds exactly the items,
    // as long as their paths are distinct.
    EXPECT_EQ(files_below(dir_).size(), items.size());
    expect_only_verified_files(dir_, served_);
}

// One kind of faulty answer. The transient test expects download_all to get past it, and the
// persistent test expects persistent_reason in the final message.
struct FaultCase {
    const char* name;
    Faults faults;
    const char* persistent_reason;  // part of the failure message when the fault never ends
};

std::vector<FaultCase> fault_cases() {
    return {
        {"drop mid-body", Faults{.drop_times = 2, .drop_after = 20000}, "transfer closed"},
        {"500 answers", Faults{.error_times = 2}, "HTTP status 500"},
        {"503 answers", Faults{.error_times = 1, .error_status = 503}, "HTTP status 503"},
        {"429 with a past date",
         Faults{.throttle_times = 2, .retry_after = "Wed, 21 Oct 2015 07:28:00 GMT"},
         "HTTP status 429"},
        {"429 without Retry-After", Faults{.throttle_times = 1, .retry_after = ""},
         "HTTP status 429"},
        {"wrong bytes", Faults{.corrupt_times = 2}, "SHA-1 mismatch"},
        {"stall", Faults{.stall_times = 2, .stall_after = 10000, .stall_for = 30000ms},
         "no data received"},
        {"trickle", Faults{.trickle_times = 2, .trickle_after = 1000, .trickle_interval = 20ms},
         "bytes a second received"},
    };
}

// Quick options under which a stall and a trickle are both cut within about 300 ms.
DownloadOptions impatient(DownloadOptions o) {
    // A 300 ms silence ends a stalled transfer, and fewer than 10000 bytes a second over a 300 ms
    // window ends a trickling one.
    o.stall_timeout = 300ms;
    o.min_rate = 10000;
    o.min_rate_window = 300ms;
    return o;
}

// Makes the route's fault last for ever.
Faults persistent(Faults f) {
    // Only counters the case set become kAlways, so "wrong bytes", for example, stays a pure
    // corruption case.
    for (int* times : {&f.drop_times, &f.error_times, &f.throttle_times, &f.corrupt_times,
                       &f.stall_times, &f.trickle_times}) {
        if (*times > 0)
            *times = Faults::kAlways;
    }
    return f;
}

TEST_F(DownloadTest, TransientFaultsAreRetriedUntilEveryFileIsVerified) {
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so files left by the previous case cannot count
        // as present.
        fs::remove_all(dir_);
        std::vector<DownloadItem> items{serve("lib/good.jar", 30000), serve("lib/bad.jar", 60000),
                                        serve("small.txt", 100)};
        std::string bad = served_["lib/bad.jar"];
        // Only bad.jar carries the case's faults; the other two items are served normally through
        // the prefix route.
        auto route = server_.route(
            "GET", "/files/lib/bad.jar",
            [bad](const HttpRequest&) { return HttpResponse::text(200, bad); }, c.faults);
        EXPECT_NO_THROW(download_all(items, impatient(quick_options())));
        EXPECT_EQ(files_below(dir_),
                  (std::vector<std::string>{"lib/bad.jar", "lib/good.jar", "small.txt"}));
        expect_only_verified_files(dir_, served_);
        // Clears this route's faults so they do not affect the cases that follow.
        server_.set_faults(route, Faults{});
    }
}

TEST_F(DownloadTest, PersistentFaultsFailNamingFileAndHost) {
    for (const FaultCase& c : fault_cases()) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        std::vector<DownloadItem> items{serve("lib/good.jar", 30000), serve("lib/bad.jar", 60000)};
        std::string bad = served_["lib/bad.jar"];
        server_.route(
            "GET", "/files/lib/bad.jar",
            [bad](const HttpRequest&) { return HttpResponse::text(200, bad); },
            persistent(c.faults));
        // The request log keeps earlier cases, so the count is taken as a difference.
        std::size_t requests_before = server_.request_count("/files/lib/bad.jar");
        DownloadOptions options = impatient(quick_options());
        // With three attempts, each persistent case must show exactly three requests for bad.jar
        // and "after 3 attempts" in the message.
        options.max_attempts = 3;
        try {
            download_all(items, options);
            ADD_FAILURE() << "expected a failure";
        } catch (const DownloadError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find((dir_ / "lib/bad.jar").string()), std::string::npos) << message;
            EXPECT_NE(message.find("127.0.0.1:" + std::to_string(server_.port())),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("after 3 attempts"), std::string::npos) << message;
            EXPECT_NE(message.find(c.persistent_reason), std::string::npos) << message;
        }
        EXPECT_EQ(server_.request_count("/files/lib/bad.jar") - requests_before, 3u);
        expect_only_verified_files(dir_, served_);
        // good.jar may have been fetched, but the failed file must not be at its final path.
        EXPECT_FALSE(fs::exists(dir_ / "lib/bad.jar"));
    }
}

TEST_F(DownloadTest, ThrottledRequestWaitsForRetryAfter) {
    DownloadItem item = serve("asset.bin", 1000);
    // One 429 telling the client to wait one second, then normal answers.
    server_.set_faults(files_route_, Faults{.throttle_times = 1, .retry_after = "1"});
    download_all({item}, quick_options());
    auto log = server_.requests();
    ASSERT_EQ(log.size(), 2u);
    // The second request comes at least the Retry-After second later; the 50 ms margin absorbs
    // timer granularity.
    EXPECT_GE(log[1].received_at - log[0].received_at, 950ms);
    EXPECT_EQ(read_file(item.path), served_["asset.bin"]);
}

TEST_F(DownloadTest, ConnectionsAreKeptAlive) {
    auto items = serve_many(60);
    DownloadOptions options = quick_options();
    // 60 requests over at most 4 accepted connections is only possible if connections are reused.
    options.concurrency = options.max_concurrency = 4;
    fetch_all(items, options);
    EXPECT_EQ(server_.request_count(), 60u);
    EXPECT_LE(server_.connections_accepted(), 4u);
}

TEST_F(DownloadTest, TooSlowTransferIsRetriedOnAnotherConnection) {
    DownloadItem item = serve("client.jar", 30000);
    server_.set_faults(files_route_,
                       Faults{.trickle_times = 1, .trickle_after = 1000, .trickle_interval = 20ms});
    DownloadOptions options = impatient(quick_options());
    // The transfer never goes silent for 10 s, so only the minimum-rate rule can end the trickling
    // first attempt.
    options.stall_timeout = 10000ms;  // never silent: only the rate rule can cut it
    options.max_attempts = 2;
    download_all({item}, options);
    EXPECT_EQ(read_file(item.path), served_["client.jar"]);
    auto log = server_.requests();
    ASSERT_EQ(log.size(), 2u);
    // The slow connection is given up rather than reused for the retry.
    EXPECT_NE(log[0].connection, log[1].connection);
}

// A body that breaks the size its item declares is tried once more, not max_attempts times.
TEST_F(DownloadTest, DeclaredSizeViolationIsTriedOnceMore) {
    // plain is 200000 bytes, so unpacks_past expects 199999 decoded bytes and the decoder must go
    // one byte past that.
    std::string plain = contents("lib/server/libjvm.so", 200000);
    std::string packed = lzma_alone(plain);
    server_.route("GET", "/files/libjvm.so.lzma",
                  [packed](const HttpRequest&) { return HttpResponse::text(200, packed); });
    DownloadItem longer = serve("longer.bin", 3000), shorter = serve("shorter.bin", 3000);
    // The body is one byte longer than declared. shorter below declares 3001 against a 3000-byte
    // body. Neither has a digest, so size alone decides.
    longer.size = 2999;
    longer.sha1.clear();
    shorter.size = 3001;
    shorter.sha1.clear();
    DownloadItem unpacks_past{.url = server_.url("/files/libjvm.so.lzma"),
                              .path = dir_ / "libjvm.so",
                              .size = plain.size() - 1,
                              .transform = Transform::lzma};
    struct Case {
        const char* name;
        DownloadItem item;
        const char* reason;
    };
    for (const Case& c : {Case{"body longer", longer, "file is larger than the expected 2999"},
                          Case{"body shorter", shorter, "size mismatch"},
                          Case{"unpacks past", unpacks_past, "file is larger than the expected"}}) {
        SCOPED_TRACE(c.name);
        // Strips the server's base URL, e.g. leaving "/files/longer.bin", to count requests for
        // this one path.
        std::string path = c.item.url.substr(server_.base_url().size());
        std::size_t before = server_.request_count(path);
        try {
            download_all({c.item}, quick_options());
            ADD_FAILURE() << "expected a failure";
        } catch (const DownloadError& e) {
            EXPECT_NE(std::string(e.what()).find("after 2 attempts: "), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // Exactly two requests whatever the default max_attempts, matching "after 2 attempts" in
        // the message.
        EXPECT_EQ(server_.request_count(path) - before, 2u);
        EXPECT_TRUE(files_below(dir_).empty());
    }
}

TEST_F(DownloadTest, TransfersGrowWhileTheyPayAndNeverPastTheMaximum) {
    auto items = serve_many(400);
    // A 10 ms delay on each answer keeps transfers overlapping, so adding transfers pays off.
    server_.set_faults(files_route_, Faults{.latency = 10ms});
    DownloadOptions options = quick_options();
    options.concurrency = 4;
    options.max_concurrency = 12;
    fetch_all(items, options);
    // Starting from 4, more connections than 4 show growth, and none beyond the maximum of 12.
    EXPECT_GT(server_.connections_accepted(), 4u);
    EXPECT_LE(server_.connections_accepted(), 12u);
}

TEST_F(DownloadTest, ThrottlingHostGetsFewerTransfersAndNoMore429sOnceSettled) {
    // 429 with Retry-After to a request beyond 4 answers at once.
    auto items = serve_many(300);
    // The server answers 429 with a one-second Retry-After to any request beyond four at once.
    server_.set_faults(files_route_,
                       Faults{.retry_after = "1", .latency = 10ms, .max_in_flight = 4});
    fetch_all(items, quick_options());

    auto log = server_.requests();
    auto throttled = [](const HttpRequest& r) { return r.status == 429; };
    auto throttles = std::count_if(log.begin(), log.end(), throttled);
    EXPECT_GE(throttles, 1);       // the start of 16 was too many
    EXPECT_LE(throttles, 12 + 8);  // the first burst (16 - 4) and a few probes
    // The second half of the log has no 429 at all, so the transfer count has settled within what
    // the host accepts.
    EXPECT_EQ(std::count_if(log.begin() + static_cast<long>(log.size() / 2), log.end(), throttled),
              0);
    // Each throttled file came back after the server's Retry-After.
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (!throttled(log[i]))
            continue;
        auto again = std::find_if(log.begin() + static_cast<long>(i) + 1, log.end(),
                                  [&](const HttpRequest& r) { return r.path == log[i].path; });
        ASSERT_NE(again, log.end());
        EXPECT_GE(again->received_at - log[i].received_at, 950ms);
    }
}

TEST_F(DownloadTest, HostThatRefusesFurtherConnectionsOnlyQueuesTheFiles) {
    auto items = serve_many(80);
    server_.set_faults(files_route_, Faults{.latency = 20ms});
    // The server turns away connections beyond three while the client wants more.
    server_.set_max_connections(3);
    DownloadOptions options = quick_options();
    options.max_attempts = 1;  // a turned-away connection costs its file no attempt
    fetch_all(items, options);
    // Connections were turned away, yet every one of the 80 files was asked for exactly once.
    EXPECT_GT(server_.connections_refused(), 0u);
    EXPECT_EQ(server_.request_count(), 80u);
}

TEST_F(DownloadTest, LaterItemsJoinTheRunningDownloads) {
    DownloadItem client = serve("client.jar", 50000);
    server_.set_faults(files_route_, Faults{.latency = 20ms});
    std::vector<DownloadItem> objects{serve("objects/a", 300), serve("objects/b", 400), client};
    std::vector<DownloadProgress> seen;
    DownloadOptions options = quick_options();
    options.on_progress = [&](const DownloadProgress& p) { seen.push_back(p); };
    // Called while download_all runs. wait_for_requests(1) proves the first file has already been
    // requested by then, so later items join running transfers.
    options.more_items = [&] {
        // Worked out while the first file is on its way.
        if (!server_.wait_for_requests(1))
            throw std::runtime_error("the first file was not asked for meanwhile");
        return objects;
    };
    download_all({client}, options);
    EXPECT_EQ(files_below(dir_),
              (std::vector<std::string>{"client.jar", "objects/a", "objects/b"}));
    expect_only_verified_files(dir_, served_);
    // client.jar is in both the initial list and the later list but is requested once, and counted
    // once in files_total.
    EXPECT_EQ(server_.request_count(), 3u);  // the client jar, named twice, once
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().files_total, 3u);
    EXPECT_EQ(seen.back().files_done, 3u);

    // What it throws stops the downloads and reaches the caller.
    fs::remove_all(dir_);
    // The callback's exception is not reworded: the caller sees the same message.
    options.more_items = []() -> std::vector<DownloadItem> {
        throw std::runtime_error("unreadable asset index");
    };
    try {
        download_all({client}, options);
        ADD_FAILURE() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "unreadable asset index");
    }
}

TEST_F(DownloadTest, ParallelCallsOnSeveralThreads) {
    std::vector<DownloadItem> first, second;
    for (int i = 0; i < 20; ++i) {
        first.push_back(serve("one/" + std::to_string(i), 3000 + i));
        second.push_back(serve("two/" + std::to_string(i), 5000 + i));
    }
    // Two download_all calls at once, with different targets in the same folder. The explicit join
    // makes both finish before the checks.
    std::jthread other([&] { download_all(second, quick_options()); });
    download_all(first, quick_options());
    other.join();
    EXPECT_EQ(files_below(dir_).size(), 40u);
    expect_only_verified_files(dir_, served_);
}

TEST_F(DownloadTest, RedirectToAnotherSchemeIsRefused) {
    server_.route("GET", "/files/jump", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(302, "");
        // A redirect from an HTTP answer to a file: address.
        r.headers.emplace_back("Location", "file:///etc/hostname");
        return r;
    });
    DownloadItem item{.url = server_.url("/files/jump"), .path = dir_ / "jump", .size = 3};
    EXPECT_THROW(download_all({item}, quick_options()), DownloadError);
    // The redirect is not followed: only the first request arrives and nothing is written.
    EXPECT_EQ(server_.request_count(), 1u);
    EXPECT_TRUE(files_below(dir_).empty());
}

TEST_F(DownloadTest, LzmaBodiesAreDecodedAndBothDigestsChecked) {
    std::string plain = contents("libjvm.so", 300000);
    // 300000 varied bytes plus 200000 repeated bytes give a 500000-byte plain file that compresses
    // well.
    plain += std::string(200000, 'z');  // compressible
    std::string packed = lzma_alone(plain);
    server_.route("GET", "/files/libjvm.so.lzma",
                  [packed](const HttpRequest&) { return HttpResponse::text(200, packed); });
    server_.route("GET", "/files/truncated.lzma", [packed](const HttpRequest&) {
        return HttpResponse::text(200, packed.substr(0, packed.size() / 2));
    });
    // sha1 and size describe the decoded file; raw_sha1 and raw_size describe the bytes on the
    // wire. Both are checked.
    DownloadItem item{.url = server_.url("/files/libjvm.so.lzma"),
                      .path = dir_ / "lib/server/libjvm.so",
                      .sha1 = sha1_hex(plain),
                      .size = plain.size(),
                      .transform = Transform::lzma,
                      .raw_sha1 = sha1_hex(packed),
                      .raw_size = packed.size()};
    download_all({item}, quick_options());
    EXPECT_EQ(read_file(item.path), plain);
    EXPECT_EQ(files_below(dir_), (std::vector<std::string>{"lib/server/libjvm.so"}));

    struct Case {
        const char* name;
        DownloadItem item;
        const char* reason;
    };
    DownloadItem wrong_raw = item, truncated = item;
    // The decoded bytes are still right, so only the check of the transferred bytes can fail this
    // case.
    wrong_raw.raw_sha1 = sha1_hex("other");
    truncated.url = server_.url("/files/truncated.lzma");
    // Without raw checks, the half-length stream can only be caught by the decoder ending early.
    truncated.raw_sha1.clear();
    truncated.raw_size.reset();
    for (Case c : {Case{"transferred digest", wrong_raw, "transferred SHA-1 mismatch"},
                   Case{"truncated stream", truncated, "LZMA stream ended early"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        DownloadOptions options = quick_options();
        // One attempt is enough because each failure must name its own reason and leave nothing
        // behind.
        options.max_attempts = 1;
        try {
            download_all({c.item}, options);
            ADD_FAILURE() << "expected a failure";
        } catch (const DownloadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_TRUE(files_below(dir_).empty());
    }
}

TEST_F(DownloadTest, ProgressCallbackCanStopTheDownloads) {
    std::vector<DownloadItem> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(serve("p/" + std::to_string(i), 20000));
    server_.set_faults(files_route_, Faults{.latency = 20ms});
    DownloadOptions options = quick_options();
    options.concurrency = 2;
    // Throws once three files are done. With concurrency 2 and 20 ms per answer, most of the 30
    // files are still unrequested.
    options.on_progress = [](const DownloadProgress& p) {
        if (p.files_done >= 3)
            throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(download_all(items, options), std::runtime_error);
    // Fewer than 30 requests shows that the callback's exception stopped the run. The check below
    // shows that the files already written are complete and verified.
    EXPECT_LT(server_.request_count(), 30u);
    expect_only_verified_files(dir_, served_);
}

}  // namespace
}  // namespace norvane::net
