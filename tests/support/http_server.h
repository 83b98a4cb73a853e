// A loopback HTTP/1.1 server for tests: the mirrors of Mojang, Fabric and Modrinth and the
// fakes of the sign-in services are built on it.
//
// It binds 127.0.0.1 on an ephemeral port, keeps connections alive, serves each connection
// on a thread of its own, routes by method and exact path or path prefix, and injects faults
// per route. Every request is logged; tests read the log and wait on it. The whole server can
// be made unreachable in either way a service goes away (set_reach). The destructor stops the
// server and joins all of its threads.
#pragma once

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace norvane::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;   // without the query, not decoded
    std::string query;  // after "?", not decoded; empty when none
    HeaderList headers;
    std::string body;
    std::size_t connection = 0;  // number of the connection it came on, from 1
    std::chrono::steady_clock::time_point received_at;  // when it had been read
    int status = 0;                                     // of the answer, once decided (0 before)

    // First value of a header, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers;  // Content-Length and Connection are added by the server
    std::string body;
    // A generated body instead of `body`: body_size bytes, produced piece by piece by
    // generator(offset, out), which fills `out` with the bytes at that offset.
    std::uint64_t body_size = 0;
    std::function<void(std::uint64_t offset, std::span<char> out)> generator;

    static HttpResponse text(int status, std::string body, std::string content_type = "text/plain");
    static HttpResponse json(int status, std::string body);
    // The file's bytes, read as they are sent; 404 when the file does not exist.
    static HttpResponse file(const std::filesystem::path& path,
                             std::string content_type = "application/octet-stream");
    static HttpResponse generated(std::uint64_t size,
                                  std::function<void(std::uint64_t, std::span<char>)> generator);
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

// Faults of one route. The *_times counters apply to the next N requests of the route and
// count down (kAlways never runs out); the *_rate ones pick requests at random (from a fixed
// seed) with that probability. At most one of 429 and 5xx answers a request (429 first); the
// body faults then act on a normal answer in the order drop, corrupt, stall, trickle.
struct Faults {
    static constexpr int kAlways = INT_MAX;

    // Answer 429 with this Retry-After value (seconds or an HTTP date; none when empty).
    int throttle_times = 0;
    std::string retry_after = "1";
    // Answer error_status with a short text body.
    int error_times = 0;
    int error_status = 500;
    // Send drop_after body bytes of the announced length, then close the connection.
    int drop_times = 0;
    std::uint64_t drop_after = 0;
    // Same length, different bytes (one byte in the middle flipped).
    int corrupt_times = 0;
    // Send stall_after body bytes, then wait stall_for (or, when empty, until
    // release_stalls() or the server stops), then send the rest.
    int stall_times = 0;
    std::uint64_t stall_after = 0;
    std::optional<std::chrono::milliseconds> stall_for;
    // Wait this long before every answer of the route.
    std::chrono::milliseconds latency{0};
    // Answer 429 (with retry_after) to a request that arrives while this many answers of the
    // route are being sent; 0: no limit.
    int max_in_flight = 0;
    // Send trickle_after body bytes, then one byte every trickle_interval.
    int trickle_times = 0;
    std::uint64_t trickle_after = 0;
    std::chrono::milliseconds trickle_interval{1000};
    // Random faults: error_status answers, drops halfway through the body, flipped bytes.
    double error_rate = 0;
    double drop_rate = 0;
    double corrupt_rate = 0;
};

// How the server meets a connection.
enum class Reach {
    serving,   // it answers as routed (the default)
    refusing,  // nothing listens on the port, which the server keeps: connections are refused
    silent,    // a black hole: connections are accepted and requests read and logged, but no
               // answer ever comes (the connection closes unanswered once the reach changes)
};

class HttpServer {
  public:
    HttpServer();  // listening when constructed
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}", without a trailing slash.
    std::string base_url() const;
    std::string url(std::string_view path) const { return base_url() + std::string(path); }

    using RouteId = std::size_t;
    // method "*" matches every method. An exact route wins over a prefix route; among
    // prefix routes the longest prefix wins; among equals the latest added. Unrouted
    // requests get 404.
    RouteId route(std::string method, std::string path, Handler handler, Faults faults = {});
    RouteId route_prefix(std::string method, std::string prefix, Handler handler,
                         Faults faults = {});
    // Replaces the faults of a route (its counters start again).
    void set_faults(RouteId route, Faults faults);
    // Lets every request stalled "until released" go on; later stalls wait again.
    void release_stalls();
    // Changes how connections are met from now on; connections open at the change are closed
    // unless the server keeps serving. The port stays the server's throughout.
    void set_reach(Reach reach);

    // The request log, in arrival order (a request is logged when it has been read).
    std::vector<HttpRequest> requests() const;
    std::size_t request_count() const;
    std::size_t request_count(std::string_view path) const;
    // Waits until at least `count` requests are logged; false at the deadline.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until at least `count` answers (since the start) stall until released: a
    // release_stalls() before an answer reaches its stall does not release it.
    bool wait_for_stalls(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the log (statuses included) satisfies the predicate; false at the deadline.
    bool wait_for(const std::function<bool(const std::vector<HttpRequest>&)>& predicate,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Connections accepted so far, and those open now.
    std::size_t connections_accepted() const;
    std::size_t connections_open() const;
    // From now on, a connection that arrives while `count` are open is closed at once, before
    // any request is read (0: no limit). Closed ones are counted apart, not as accepted.
    void set_max_connections(std::size_t count);
    std::size_t connections_refused() const;

  private:
    struct Route;
    struct Connection;
    class Session;

    void accept_loop();
    void start_listening();  // with listen_fd_ closed
    void stop_listening();
    // Waits while the server is silent; false when it is stopping.
    bool wait_while_silent();
    void reap_finished_connections();  // with mutex_ held
    std::shared_ptr<Route> find_route(const std::string& method, const std::string& path) const;
    RouteId add_route(std::string method, std::string path, bool prefix, Handler handler,
                      Faults faults);
    // Logs the request; returns its place in the log.
    std::size_t log_request(const HttpRequest& request);
    void log_status(std::size_t entry, int status);
    // Sleeps for the duration, or until released (release generation changes) when empty;
    // returns false when the server is stopping.
    bool wait_stall(std::optional<std::chrono::milliseconds> duration);
    bool sleep_for(std::chrono::milliseconds duration);

    // Sockets (support/socket_ops.h).
    std::intptr_t reserve_fd_ = -1;  // bound to the port for the server's life, never listening
    std::intptr_t listen_fd_ = -1;   // -1 while refusing
    std::uint16_t port_ = 0;
    Reach reach_ = Reach::serving;  // guarded by mutex_

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::uint64_t release_generation_ = 0;
    std::size_t stalls_ = 0;  // answers that waited until released
    std::vector<std::shared_ptr<Route>> routes_;
    std::vector<HttpRequest> log_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::size_t accepted_ = 0;
    std::size_t max_connections_ = 0;
    std::size_t refused_ = 0;
    std::mt19937_64 random_{19};  // picks the requests of random faults
    std::thread accept_thread_;
};

}  // namespace norvane::test
