/*
 * Tests net::request and request_streamed against the local HttpServer and a one-shot socket
 * server written here. It covers how a request is sent, how statuses, redirects, timeouts and
 * broken connections are reported, and how body limits are enforced. TransportError is checked for
 * its failure kind and host, including when wrapped in nested exceptions. Streamed bodies must
 * reach the sink only after the caller accepts the status and headers. Loading libcurl is tested
 * through detail::load_curl. The last test covers the test server's handling of large uploads,
 * HEAD, Expect: 100-continue, generated bodies and unrouted paths.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include "net/curl_support.h"
#include "support/http_server.h"
#include "support/socket_ops.h"

namespace norvane::net {
namespace {

using norvane::test::Faults;
using norvane::test::HttpRequest;
using norvane::test::HttpResponse;
using norvane::test::HttpServer;
namespace sockets = norvane::test::sockets;

TEST(Http, SendsTheCallersRequestAndReturnsTheAnswer) {
    HttpServer server;
    server.route("POST", "/token", [](const HttpRequest& r) {
        HttpResponse answer = HttpResponse::json(201, "{\"echo\":\"" + r.body + "\"}");
        answer.headers.emplace_back("X-Trace", "t1");
        return answer;
    });
    Request request;
    request.method = "POST";
    // The query string, including its '+', must reach the server unchanged.
    request.url = server.url("/token?a=1&b=x+y");
    request.headers = {
        {"Content-Type", "application/x-www-form-urlencoded"}, {"X-B", "2"}, {"X-A", "1"}};
    request.body = "grant_type=refresh_token";
    Response response = net::request(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{\"echo\":\"grant_type=refresh_token\"}");
    // Header lookup ignores case: "x-trace" finds the server's "X-Trace".
    EXPECT_EQ(response.header("x-trace"), "t1");
    EXPECT_EQ(response.header("content-type"), "application/json");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/token");
    EXPECT_EQ(log[0].query, "a=1&b=x+y");
    EXPECT_EQ(log[0].body, "grant_type=refresh_token");
    // The caller's headers arrive in the caller's order.
    std::vector<std::string> names;
    for (const auto& [name, value] : log[0].headers) {
        // rfind with position 0 tests for a prefix; only the caller's X- headers are compared,
        // since the client may add headers of its own.
        if (name.rfind("X-", 0) == 0)
            names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"X-B", "X-A"}));
}

TEST(Http, ErrorStatusesAreAnswersWithTheirBody) {
    HttpServer server;
    server.route("GET", "/missing",
                 [](const HttpRequest&) { return HttpResponse::text(404, "no such project"); });
    // Error statuses come back as an answer with their body, not as an exception, and are sent
    // once.
    Response response = net::request({.url = server.url("/missing")});
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "no such project");
    EXPECT_EQ(server.request_count("/missing"), 1u);
}

TEST(Http, FollowsHttpRedirectsOnly) {
    HttpServer server;
    server.route("GET", "/old", [&](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(302, "moved");
        r.headers.emplace_back("Location", server.url("/new"));
        return r;
    });
    server.route("GET", "/new", [](const HttpRequest&) { return HttpResponse::text(200, "here"); });
    server.route("GET", "/to-file", [](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(302, "moved");
        r.headers.emplace_back("Location", "file:///etc/passwd");
        return r;
    });
    Response response = net::request({.url = server.url("/old")});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "here");
    // final_url reports where the redirect chain ended.
    EXPECT_EQ(response.final_url, server.url("/new"));

    Response unfollowed = net::request({.url = server.url("/old"), .follow_redirects = false});
    EXPECT_EQ(unfollowed.status, 302);

    // A redirect to file: raises TransportError. A file: address given directly is rejected as an
    // invalid argument instead.
    EXPECT_THROW(net::request({.url = server.url("/to-file")}), TransportError);
    EXPECT_THROW(net::request({.url = "file:///etc/passwd"}), std::invalid_argument);
}

TEST(Http, TransportFailuresCarryCurlsMessage) {
    std::string dead_url;
    {
        HttpServer gone;
        // The server is destroyed at the end of this block, so nothing listens on its port any
        // more.
        dead_url = gone.url("/x");
    }
    try {
        net::request({.url = dead_url});
        FAIL() << "expected a transport error";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }

    HttpServer server;
    server.route(
        "GET", "/drop",
        [](const HttpRequest&) { return HttpResponse::text(200, std::string(100000, 'd')); },
        Faults{.drop_times = Faults::kAlways, .drop_after = 5000});
    // The server closes after 5000 of 100000 bytes; a short body is a transport failure, not an
    // answer.
    EXPECT_THROW(net::request({.url = server.url("/drop")}), TransportError);
}

// Why no answer came, for callers that treat a missing network apart from other failures: a
// refused connection, a black hole (the server accepts and never answers), a broken answer.
// The server's reach changes and changes back on the same port.
TEST(Http, TransportFailuresSayWhyAndWhichHost) {
    HttpServer server;
    server.route("GET", "/x", [](const HttpRequest&) { return HttpResponse::text(200, "x"); });
    server.route(
        "GET", "/drop",
        [](const HttpRequest&) { return HttpResponse::text(200, std::string(100000, 'd')); },
        Faults{.drop_times = Faults::kAlways, .drop_after = 5000});
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto failure_of = [](const Request& request) -> std::optional<TransportError> {
        try {
            net::request(request);
        } catch (const TransportError& e) {
            return e;
        }
        return std::nullopt;
    };
    // The 300 ms total limit keeps the silent case short.
    const Request quick{.url = server.url("/x"), .total_timeout = std::chrono::milliseconds(300)};

    server.set_reach(test::Reach::refusing);
    std::optional<TransportError> refused = failure_of(quick);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->failure(), TransportFailure::unreachable) << refused->what();
    EXPECT_EQ(refused->host(), host);

    // Silent means the connection is accepted and the request read, but no answer is sent.
    server.set_reach(test::Reach::silent);
    std::optional<TransportError> silent = failure_of(quick);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->failure(), TransportFailure::timed_out) << silent->what();
    EXPECT_EQ(silent->host(), host);
    EXPECT_EQ(server.request_count("/x"), 1u);  // it arrived, and was never answered

    server.set_reach(test::Reach::serving);
    EXPECT_EQ(net::request(quick).body, "x");
    std::optional<TransportError> dropped = failure_of({.url = server.url("/drop")});
    ASSERT_TRUE(dropped);
    // A connection that breaks mid-answer is neither unreachable nor timed out.
    EXPECT_EQ(dropped->failure(), TransportFailure::other) << dropped->what();

    // Found behind the exceptions a caller wraps it in.
    server.set_reach(test::Reach::refusing);
    try {
        try {
            net::request(quick);
        } catch (const std::exception& e) {
            // transport_cause must look through std::throw_with_nested to find the original
            // TransportError.
            std::throw_with_nested(std::runtime_error(std::string("outer: ") + e.what()));
        }
    } catch (const std::exception& e) {
        std::optional<TransportError> cause = transport_cause(e);
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->failure(), TransportFailure::unreachable);
    }
    EXPECT_FALSE(transport_cause(std::runtime_error("no transport here")));
}

// libcurl is opened at run time: a library that is missing, or is not libcurl, makes
// requests fail with a message saying so instead of crashing the program.
TEST(Http, UnusableCurlLibraryIsATransportError) {
    struct Case {
        const char* file;
        const char* names;  // in the message
    };
#ifdef _WIN32
    const Case cases[] = {{"norvane-missing-curl.dll", "norvane-missing-curl.dll"},
                          {"kernel32.dll", "curl_global_init"}};
#else
    // The first file does not exist; the second is a real library without curl's symbols, so the
    // message names the missing symbol instead.
    const Case cases[] = {{"libnorvane-missing-curl.so.4", "libnorvane-missing-curl.so.4"},
                          {"libc.so.6", "curl_global_init"}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            detail::load_curl(c.file);
            ADD_FAILURE() << "loaded";
        } catch (const TransportError& e) {
            std::string message = e.what();
            // rfind at position 0 checks that the message starts with the fixed prefix.
            EXPECT_EQ(message.rfind("HTTP requests are unavailable: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.names), std::string::npos) << message;
        }
    }
}

TEST(Http, IdleTimeoutCutsAStalledAnswer) {
    HttpServer server;
    server.route(
        "GET", "/slow",
        [](const HttpRequest&) { return HttpResponse::text(200, std::string(50000, 's')); },
        Faults{.stall_times = Faults::kAlways, .stall_after = 1000});
    // The server sends 1000 bytes and then goes quiet; 300 ms without data must end the request.
    Request request{.url = server.url("/slow"), .idle_timeout = std::chrono::milliseconds(300)};
    try {
        net::request(request);
        FAIL() << "expected a time-out";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
        EXPECT_EQ(e.failure(), TransportFailure::timed_out);
    }
    // Lets the stalled answer go before the server is destroyed at the end of the test.
    server.release_stalls();
}

TEST(Http, WholeRequestTimeout) {
    HttpServer server;
    server.route(
        "GET", "/slow", [](const HttpRequest&) { return HttpResponse::text(200, "late"); },
        Faults{.latency = std::chrono::milliseconds(3000)});
    // The answer comes after 3 s; the 200 ms limit covers the whole request, not just idle gaps.
    Request request{.url = server.url("/slow"), .total_timeout = std::chrono::milliseconds(200)};
    EXPECT_THROW(net::request(request), TransportError);
}

TEST(Http, StreamedAnswerIsDeliveredOnlyWhenAccepted) {
    HttpServer server;
    std::string big(100000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    server.route("GET", "/file", [&](const HttpRequest&) { return HttpResponse::text(200, big); });
    server.route("GET", "/gone", [](const HttpRequest&) {
        return HttpResponse::text(404, std::string(50000, 'e'));
    });
    server.route("GET", "/empty", [](const HttpRequest&) { return HttpResponse::text(200, ""); });

    std::string received;
    std::size_t largest = 0;
    auto collect = [&](std::string_view chunk) {
        EXPECT_FALSE(chunk.empty());
        largest = std::max(largest, chunk.size());
        received.append(chunk);
    };
    auto only_200 = [](long status, const Headers&) { return status == 200; };

    StreamedResponse ok = request_streamed({.url = server.url("/file")}, only_200, collect);
    EXPECT_TRUE(ok.accepted);
    EXPECT_EQ(received, big);
    // The sink never gets a chunk larger than 8192 bytes and never an empty one, even for a
    // 100000-byte body.
    EXPECT_LE(largest, 8192u);
    EXPECT_EQ(ok.body_bytes, big.size());

    received.clear();
    StreamedResponse refused = request_streamed({.url = server.url("/gone")}, only_200, collect);
    EXPECT_EQ(refused.status, 404);
    EXPECT_FALSE(refused.accepted);
    // The 404 body of 50000 bytes is refused by the accept callback, so it never reaches the sink.
    EXPECT_TRUE(received.empty());

    int decisions = 0;
    StreamedResponse empty = request_streamed(
        {.url = server.url("/empty")},
        [&](long status, const Headers&) { return ++decisions, status == 200; }, collect);
    EXPECT_EQ(decisions, 1);
    EXPECT_TRUE(empty.accepted);

    // An exception thrown by the sink reaches the caller unchanged.
    EXPECT_THROW(request_streamed({.url = server.url("/file")}, only_200,
                                  [](std::string_view) { throw std::logic_error("disk full"); }),
                 std::logic_error);
}

// One answer without Content-Length, its end marked by closing the connection, as some
// servers send it: the length is known only as the bytes arrive.
class CloseDelimitedServer {
  public:
    // Binds port 0 on the loopback address so the system picks a free port, then reads the chosen
    // port back with getsockname. One thread answers a single connection.
    explicit CloseDelimitedServer(std::string body) : body_(std::move(body)) {
        listener_ = sockets::open_stream();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        // listener_ < 0 covers a socket that could not be opened; any failed step throws before
        // the thread starts.
        if (listener_ < 0 || ::bind(sockets::native(listener_), any, length) != 0 ||
            ::listen(sockets::native(listener_), 1) != 0 ||
            ::getsockname(sockets::native(listener_), any, &length) != 0)
            throw std::runtime_error("cannot listen on the loopback interface");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { answer_once(); });
    }
    ~CloseDelimitedServer() {
        thread_.join();
        sockets::close_socket(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/doc"; }

  private:
    void answer_once() {
        const sockets::Handle connection = sockets::accept_connection(listener_);
        if (connection < 0)
            return;
        std::string request;
        char buffer[4096];
        long n;
        // Reads until the blank line that ends the headers, or until the peer closes or an error
        // occurs; any request body is ignored.
        while (request.find("\r\n\r\n") == std::string::npos &&
               (n = sockets::receive_some(connection, buffer, sizeof buffer)) > 0)
            request.append(buffer, static_cast<std::size_t>(n));
        // No Content-Length: closing the connection is what marks the end of the body.
        std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body_;
        for (std::size_t sent = 0; sent < answer.size();) {
            const long w =
                sockets::send_some(connection, answer.data() + sent, answer.size() - sent);
            if (w <= 0)
                break;  // the client stopped reading
            sent += static_cast<std::size_t>(w);
        }
        sockets::close_socket(connection);
    }

    std::string body_;
    sockets::Handle listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(Http, BodiesPastTheLimitAreRefusedWithoutReadingThem) {
    HttpServer server;
    // "[1]" is exactly 3 bytes, so a body equal to max_body is accepted.
    server.route("GET", "/doc", [](const HttpRequest&) { return HttpResponse::json(200, "[1]"); });
    std::atomic<std::uint64_t> generated{0};
    // 64 GiB announced: refused from the Content-Length, long before that is sent.
    server.route("GET", "/huge", [&](const HttpRequest&) {
        // 64 << 30 is 64 GiB, announced in Content-Length and produced only as the server is asked
        // to send it.
        return HttpResponse::generated(std::uint64_t{64} << 30,
                                       [&](std::uint64_t, std::span<char> out) {
                                           generated += out.size();
                                           std::fill(out.begin(), out.end(), ' ');
                                       });
    });
    Request request{.url = server.url("/doc")};
    request.max_body = 3;
    EXPECT_EQ(net::request(request).body, "[1]");
    request.url = server.url("/huge");
    try {
        net::request(request);
        ADD_FAILURE() << "not refused";
    } catch (const BodyTooLarge& e) {
        EXPECT_STREQ(e.what(), "the answer exceeds the limit of 3 bytes");
    }
    // Fewer than 1 GiB generated shows the refusal came from the announced length, not from
    // reading the body.
    EXPECT_LT(generated.load(), std::uint64_t{1} << 30);

    CloseDelimitedServer unannounced(std::string(100000, ' '));
    request.url = unannounced.url();
    request.max_body = 65536;
    // With no length announced, the 100000-byte body can only be refused once more than 65536
    // bytes have arrived.
    EXPECT_THROW(net::request(request), BodyTooLarge);
    CloseDelimitedServer at_limit(std::string(65536, ' '));
    request.url = at_limit.url();
    // A close-delimited body of exactly the limit is accepted in full.
    EXPECT_EQ(net::request(request).body.size(), 65536u);
}

TEST(HttpServer, ServesLargeBodiesHeadAndExpectContinue) {
    HttpServer server;
    // Registered for every method with "*", so both the POST and the HEAD below reach it.
    server.route("*", "/echo", [](const HttpRequest& r) {
        return HttpResponse::text(200, std::to_string(r.body.size()));
    });
    server.route_prefix("GET", "/gen/", [](const HttpRequest&) {
        // The byte at each offset is that offset mod 251, which lets the sink below recheck every
        // byte from a running count.
        return HttpResponse::generated(3'000'000, [](std::uint64_t offset, std::span<char> out) {
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<char>((offset + i) % 251);
        });
    });
    std::string large(2'000'000, 'p');
    Request post{.method = "POST",
                 .url = server.url("/echo"),
                 .headers = {{"Expect", "100-continue"}},
                 .body = large};
    // 2000000 bytes sent with Expect: 100-continue all arrive, as the echoed length shows.
    EXPECT_EQ(net::request(post).body, "2000000");

    Response head = net::request({.method = "HEAD", .url = server.url("/echo")});
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());

    std::uint64_t count = 0;
    bool in_order = true;
    request_streamed(
        {.url = server.url("/gen/big.bin")}, [](long s, const Headers&) { return s == 200; },
        [&](std::string_view chunk) {
            for (char c : chunk)
                in_order &= c == static_cast<char>(count++ % 251);
        });
    EXPECT_EQ(count, 3'000'000u);
    EXPECT_TRUE(in_order);
    // Three routed requests so far: the POST, the HEAD and the generated download.
    EXPECT_TRUE(server.wait_for_requests(3));
    // A path with no route answers 404.
    EXPECT_EQ(net::request({.url = server.url("/unrouted")}).status, 404);
}

}  // namespace
}  // namespace norvane::net
