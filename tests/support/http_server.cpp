/*
 * Runs a loopback HTTP/1.1 server for tests with per-route fault injection. The constructor
 * reserves an ephemeral port and listens on it. An accept thread gives each connection its own
 * thread, which runs a Session that reads a request, logs it, waits if the server is silent, and
 * picks the best route. The Session then decides a fault plan, builds the answer and sends it in
 * pieces. Drops, corruption, stalls and trickling happen while the body is sent. Routes, fault
 * counters, the log, reach, stall counts and the connection list are guarded by mutex_, and every
 * change a waiter watches is signalled on changed_. Tests steer it through set_faults, set_reach,
 * release_stalls and the wait_for methods.
 */
#include "support/http_server.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/socket_io.h"
#include "support/socket_ops.h"

namespace norvane::test {
namespace {

// Bodies go out in pieces of this size, which also bounds each generator call.
constexpr std::size_t kPiece = 16384;
// A header block still unterminated past this many buffered bytes ends the connection.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

char lower(char c) {
    // ASCII only, which is enough for header names and the tokens compared here.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// Strips spaces and tabs from both ends, plus a trailing '\r' left by line splitting.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            // Unlisted statuses still get a reason phrase, so the status line stays well formed.
            return "Status";
    }
}

std::optional<std::string> find(const HeaderList& headers, std::string_view name) {
    // Returns the first header whose name matches regardless of case.
    for (const auto& [n, v] : headers) {
        if (equal_nocase(n, name))
            return v;
    }
    return std::nullopt;
}

// Takes one from a fault counter; true when the fault applies to this request.
bool take(int& counter) {
    // Zero or negative means off. kAlways applies to every request without being decremented; any
    // other count is used up one request at a time, so error_times = 2 fails the next two requests
    // and then stops.
    if (counter <= 0)
        return false;
    if (counter != Faults::kAlways)
        --counter;
    return true;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    return find(headers, name);
}

HttpResponse HttpResponse::text(int status, std::string body, std::string content_type) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", std::move(content_type));
    r.body = std::move(body);
    return r;
}

HttpResponse HttpResponse::json(int status, std::string body) {
    return text(status, std::move(body), "application/json");
}

// A missing or unreadable file answers 404. Otherwise the body is streamed from the file at each
// requested offset, with the size fixed when the response is made.
HttpResponse HttpResponse::file(const std::filesystem::path& path, std::string content_type) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return text(404, "Not found: " + path.filename().string());
    // The stream is shared so that copies of the generator all read from one open file.
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    HttpResponse r = generated(size, [stream](std::uint64_t offset, std::span<char> out) {
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(out.data(), static_cast<std::streamsize>(out.size()));
        // A short read throws, which send_body turns into a dropped connection.
        if (stream->gcount() != static_cast<std::streamsize>(out.size())) {
            throw std::runtime_error("file shrank while being served");
        }
    });
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

HttpResponse HttpResponse::generated(
    std::uint64_t size, std::function<void(std::uint64_t, std::span<char>)> generator) {
    HttpResponse r;
    r.body_size = size;
    r.generator = std::move(generator);
    return r;
}

// Routes are shared pointers, so a session keeps its route while set_faults and later requests act
// on the same object.
struct HttpServer::Route {
    std::string method;
    std::string path;
    bool prefix = false;
    Handler handler;
    Faults faults;      // guarded by the server's mutex
    // Checked against max_in_flight in make_plan to answer 429 while too many answers are still
    // being sent.
    int in_flight = 0;  // answers being sent, 429s aside; guarded by the server's mutex
};

struct HttpServer::Connection {
    sockets::Handle fd = -1;
    std::size_t number = 0;
    std::thread thread;
    // Set by the connection's thread after its session ends, and read by the reaper to know which
    // threads it can join.
    std::atomic<bool> done{false};
};

// Serves the requests of one connection until it closes, fails or the server stops.
class HttpServer::Session {
  public:
    // Owns no socket: it shuts the socket down when it ends, and the server closes it after
    // joining the thread.
    Session(HttpServer& server, sockets::Handle fd, std::size_t number)
        : server_(server), fd_(fd), number_(number) {}

    void run() {
        try {
            // Each pass serves one request; the loop ends when the peer closes, a send fails,
            // keep-alive is off, or the server stops.
            while (serve_one()) {
            }
        } catch (const std::exception&) {
            // A malformed request (say, a bad Content-Length) ends the connection.
        }
        // Shutting down both directions tells the peer the connection is over even if the request
        // was cut short.
        sockets::shutdown_both(fd_);
    }

  private:
    // The faults that act on one request, decided when it arrives.
    struct Plan {
        // Decided in one locked step when the request arrives, so counters and random draws are
        // consumed once per request.
        bool throttle = false;
        std::string retry_after;
        bool error = false;
        int error_status = 500;
        std::optional<std::uint64_t> drop_after;
        bool drop_midway = false;
        bool corrupt = false;
        std::optional<std::uint64_t> stall_after;
        std::optional<std::chrono::milliseconds> stall_for;
        std::optional<std::uint64_t> trickle_after;
        std::chrono::milliseconds trickle_interval{0};
        std::chrono::milliseconds latency{0};
    };

    // Counts an answer of the route as in flight until its last bytes go out (so that the
    // client, once it has the whole answer, finds it counted no more).
    class InFlight {
      public:
        // Holds an empty route for 404s and throttled answers, whose in-flight count was never
        // raised.
        InFlight(HttpServer& server, std::shared_ptr<Route> route)
            : server_(server), route_(std::move(route)) {}
        ~InFlight() { release(); }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

        // Idempotent: the first call lowers the count and clears the route, so the destructor does
        // nothing afterwards.
        void release() {
            if (!route_)
                return;
            std::lock_guard lock(server_.mutex_);
            --route_->in_flight;
            route_.reset();
        }

      private:
        HttpServer& server_;
        std::shared_ptr<Route> route_;
    };

    // The request is logged before the silent wait, so tests can see requests that will never be
    // answered.
    bool serve_one() {
        HttpRequest request;
        bool keep_alive = true;
        if (!read_request(request, keep_alive))
            return false;
        std::size_t entry = server_.log_request(request);
        if (!server_.wait_while_silent())
            return false;
        auto route = server_.find_route(request.method, request.path);
        Plan plan = route ? make_plan(*route) : Plan{};
        // The guard lowers the count on every exit, including aborted latency waits and failed
        // sends.
        InFlight in_flight(server_, route && !plan.throttle ? route : nullptr);
        if (plan.latency.count() > 0 && !server_.sleep_for(plan.latency))
            return false;
        HttpResponse response = answer(request, route.get(), plan);
        server_.log_status(entry, response.status);
        // Exposed only while sending, so the body loop can release the count just before the last
        // bytes go out.
        answering_ = &in_flight;
        bool sent = send_response(request, response, plan, keep_alive);
        answering_ = nullptr;
        return sent && keep_alive;
    }

    void release_in_flight() {
        if (answering_)
            answering_->release();
    }

    // With the server's mutex held: whether a fault of this rate picks the request.
    bool chance(double rate) {
        // A zero rate returns before drawing, so routes without random faults leave the shared
        // generator untouched; the caller holds the mutex that guards it.
        return rate > 0 && std::uniform_real_distribution<double>(0, 1)(server_.random_) < rate;
    }

    // Throttling is checked first and counts nothing in flight. An error returns early, so a
    // failed request consumes none of the drop, corrupt, stall or trickle counters. With the
    // in-flight limit reached, the || short-circuits and throttle_times is not consumed; with
    // max_in_flight 1 and one answer still sending, the next request gets 429.
    Plan make_plan(Route& route) {
        std::lock_guard lock(server_.mutex_);
        Faults& f = route.faults;
        Plan p;
        p.latency = f.latency;
        if ((f.max_in_flight > 0 && route.in_flight >= f.max_in_flight) || take(f.throttle_times)) {
            p.throttle = true;
            p.retry_after = f.retry_after;
            return p;
        }
        ++route.in_flight;
        if (take(f.error_times) || chance(f.error_rate)) {
            p.error = true;
            p.error_status = f.error_status;
            return p;
        }
        // A counted drop uses the configured point and skips the random drop, which, when chosen,
        // cuts the body at its midpoint.
        if (take(f.drop_times))
            p.drop_after = f.drop_after;
        else
            p.drop_midway = chance(f.drop_rate);
        p.corrupt = take(f.corrupt_times) || chance(f.corrupt_rate);
        if (take(f.stall_times)) {
            p.stall_after = f.stall_after;
            p.stall_for = f.stall_for;
        }
        if (take(f.trickle_times)) {
            p.trickle_after = f.trickle_after;
            p.trickle_interval = f.trickle_interval;
        }
        return p;
    }

    // Static: it only turns the plan and the handler's result into a response. A handler that
    // throws answers 500 with its message, so the connection survives.
    static HttpResponse answer(const HttpRequest& request, Route* route, const Plan& plan) {
        if (!route)
            return HttpResponse::text(404, "No route for " + request.path);
        if (plan.throttle) {
            HttpResponse r = HttpResponse::text(429, "Too many requests");
            if (!plan.retry_after.empty())
                r.headers.emplace_back("Retry-After", plan.retry_after);
            return r;
        }
        if (plan.error)
            return HttpResponse::text(plan.error_status, "Injected failure");
        try {
            return route->handler(request);
        } catch (const std::exception& e) {
            return HttpResponse::text(500, std::string("Handler failed: ") + e.what());
        }
    }

    bool read_more() {
        char buffer[16384];
        for (;;) {
            // An interrupted receive is retried; a closed peer (0) or any other error ends the
            // request.
            long n = sockets::receive_some(fd_, buffer, sizeof buffer);
            if (n < 0 && sockets::interrupted())
                continue;
            if (n <= 0)
                return false;
            input_.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
    }

    bool read_request(HttpRequest& request, bool& keep_alive) {
        std::size_t end;
        while ((end = input_.find("\r\n\r\n")) == std::string::npos) {
            // The size check comes before each read, so the buffer can pass the limit by at most
            // one read before giving up.
            if (input_.size() > kMaxHeaderBytes || !read_more())
                return false;
        }
        std::string head = input_.substr(0, end);
        input_.erase(0, end + 4);
        std::string_view rest = head;
        auto line_end = rest.find("\r\n");
        std::string_view line = rest.substr(0, line_end);
        rest = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end + 2);
        // The method ends at the first space and the version starts after the last, so the target
        // is everything between; a line with one space is rejected.
        auto sp1 = line.find(' ');
        auto sp2 = line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1)
            return false;
        request.method = std::string(line.substr(0, sp1));
        std::string target(line.substr(sp1 + 1, sp2 - sp1 - 1));
        std::string_view version = line.substr(sp2 + 1);
        auto q = target.find('?');
        request.path = target.substr(0, q);
        if (q != std::string::npos)
            request.query = target.substr(q + 1);
        while (!rest.empty()) {
            auto e = rest.find("\r\n");
            std::string_view h = rest.substr(0, e);
            rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
            auto colon = h.find(':');
            if (colon == std::string_view::npos)
                continue;
            request.headers.emplace_back(std::string(trim(h.substr(0, colon))),
                                         std::string(trim(h.substr(colon + 1))));
        }
        request.connection = number_;
        auto connection = request.header("Connection");
        // HTTP/1.1 keeps the connection unless told to close; other versions close unless asked to
        // keep it alive.
        keep_alive = version == "HTTP/1.1"
                         ? !(connection && equal_nocase(*connection, "close"))
                         : (connection && equal_nocase(*connection, "keep-alive"));
        // Any Transfer-Encoding header gets 501 and the connection closes, because the body length
        // could not be known.
        if (request.header("Transfer-Encoding")) {
            auto r = HttpResponse::text(501, "Chunked request bodies are not supported");
            // The assignment both sends "Connection: close" and tells the caller not to keep the
            // connection.
            send_response(request, r, Plan{}, keep_alive = false);
            return false;
        }
        // The interim 100 reply goes out before the body is read, so clients that wait for it do
        // not stall.
        if (auto expect = request.header("Expect");
            expect && equal_nocase(*expect, "100-continue")) {
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!send_all(fd_, kContinue, sizeof kContinue - 1))
                return false;
        }
        std::size_t length = 0;
        if (auto cl = request.header("Content-Length"))
            length = std::stoull(*cl);
        while (input_.size() < length) {
            if (!read_more())
                return false;
        }
        request.body = input_.substr(0, length);
        // Bytes past the body stay in the buffer as the start of the next pipelined request.
        input_.erase(0, length);
        request.received_at = std::chrono::steady_clock::now();
        return true;
    }

    bool send_response(const HttpRequest& request, const HttpResponse& response, const Plan& plan,
                       bool keep_alive) {
        bool generated = static_cast<bool>(response.generator);
        std::uint64_t size = generated ? response.body_size : response.body.size();
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                           reason_phrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) {
            // Handlers cannot set these two headers; the computed length and connection state
            // replace them.
            if (equal_nocase(name, "Content-Length") || equal_nocase(name, "Connection"))
                continue;
            head += name + ": " + value + "\r\n";
        }
        head += "Content-Length: " + std::to_string(size) + "\r\n";
        head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        // HEAD, 204, 304 and empty answers carry no body, but Content-Length still states the full
        // size.
        bool body = request.method != "HEAD" && response.status != 204 && response.status != 304 &&
                    size > 0;
        // Without a body the count ends before the head is sent, so a client holding the whole
        // answer no longer sees it in flight.
        if (!body)
            release_in_flight();
        if (!send_all(fd_, head.data(), head.size()))
            return false;
        return !body || send_body(response, size, plan);
    }

    bool send_body(const HttpResponse& response, std::uint64_t size, const Plan& plan) {
        std::vector<char> piece(kPiece);
        std::uint64_t offset = 0;
        // Corruption flips the middle byte, and a random drop cuts at the same midpoint.
        std::uint64_t corrupt_at = size / 2;
        std::optional<std::uint64_t> drop_after =
            plan.drop_midway ? std::optional<std::uint64_t>(size / 2) : plan.drop_after;
        bool stalled = false;
        while (offset < size) {
            // Each pass sends up to the nearest pending stop. With size 100, stall_after 40 and
            // drop_after 70, it sends 40 bytes, stalls, sends up to 70 and then drops.
            std::uint64_t limit = size;
            if (drop_after)
                limit = std::min(limit, *drop_after);
            if (plan.stall_after && !stalled)
                limit = std::min(limit, *plan.stall_after);
            // At a stop, the drop point ends the connection; otherwise it is the stall point,
            // passed once and never stalled again.
            if (offset == limit) {
                if (drop_after && offset == *drop_after)
                    return false;  // drop
                stalled = true;
                if (!server_.wait_stall(plan.stall_for))
                    return false;
                continue;
            }
            auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, limit - offset));
            // From trickle_after on, one byte goes out per interval; before it, a piece is cut to
            // end exactly at trickle_after.
            if (plan.trickle_after && offset >= *plan.trickle_after) {
                n = 1;
                if (!server_.sleep_for(plan.trickle_interval))
                    return false;
            } else if (plan.trickle_after) {
                n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(n, *plan.trickle_after - offset));
            }
            std::span<char> out(piece.data(), n);
            if (response.generator) {
                try {
                    response.generator(offset, out);
                } catch (const std::exception&) {
                    return false;
                }
            } else {
                std::memcpy(out.data(), response.body.data() + offset, n);
            }
            if (plan.corrupt && corrupt_at >= offset && corrupt_at < offset + n) {
                out[corrupt_at - offset] = static_cast<char>(out[corrupt_at - offset] ^ 0x5A);
            }
            // Released before the last write, so the client never sees its full answer still
            // counted.
            if (offset + n == size)
                release_in_flight();
            if (!send_all(fd_, out.data(), n))
                return false;
            offset += n;
        }
        return !(drop_after && *drop_after < size);
    }

    HttpServer& server_;
    sockets::Handle fd_;
    std::size_t number_;
    std::string input_;
    InFlight* answering_ = nullptr;  // the count of the answer being sent
};

namespace {

// A socket bound to 127.0.0.1:port (0: an ephemeral one) that others may bind too as long as
// none of them listens: the reservation and the listener of a server share its port.
sockets::Handle bound_socket(std::uint16_t port) {
    // Sets SO_REUSEADDR so the reserve socket and the listener can both bind the same port.
    sockets::Handle fd = sockets::open_stream();
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    int one = 1;
    ::setsockopt(sockets::native(fd), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one),
                 sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // A failed bind closes the socket before throwing, so nothing leaks.
    if (::bind(sockets::native(fd), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const std::string error = sockets::last_error_text();
        sockets::close_socket(fd);
        throw std::runtime_error("Cannot bind 127.0.0.1: " + error);
    }
    return fd;
}

}  // namespace

HttpServer::HttpServer() {
    // The reserve socket stays bound for the server's life, and start_listening binds port_ again
    // each time, so base_url stays the same when set_reach stops and restarts the listener.
    reserve_fd_ = bound_socket(0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sockets::native(reserve_fd_), reinterpret_cast<sockaddr*>(&addr), &len) !=
        0) {
        const std::string error = sockets::last_error_text();
        sockets::close_socket(reserve_fd_);
        throw std::runtime_error("getsockname() failed: " + error);
    }
    port_ = ntohs(addr.sin_port);
    try {
        // If listening fails, the reserve socket is closed before the error propagates, since the
        // destructor will not run.
        start_listening();
    } catch (...) {
        sockets::close_socket(reserve_fd_);
        throw;
    }
}

void HttpServer::start_listening() {
    sockets::Handle fd = bound_socket(port_);
    // Binds a fresh socket to the reserved port and starts the accept thread only once listen
    // succeeds.
    if (::listen(sockets::native(fd), 128) != 0) {
        const std::string error = sockets::last_error_text();
        sockets::close_socket(fd);
        throw std::runtime_error("Cannot listen on 127.0.0.1: " + error);
    }
    listen_fd_ = fd;
    accept_thread_ = std::thread([this] { accept_loop(); });
}

void HttpServer::stop_listening() {
    // Waking the listener unblocks accept() before the join; if it already closed the socket, it
    // is not closed twice.
    const bool closed = sockets::wake_listener(listen_fd_);
    accept_thread_.join();
    if (!closed)
        sockets::close_socket(listen_fd_);
    listen_fd_ = -1;
}

// Any reach other than serving shuts down the open connections and wakes silent waiters. Refusing
// then closes the listener, and the other reaches reopen it if it was closed; this happens outside
// the lock, because the accept thread takes the mutex after each accept.
void HttpServer::set_reach(Reach reach) {
    {
        std::lock_guard lock(mutex_);
        reach_ = reach;
        if (reach != Reach::serving) {
            for (auto& c : connections_)
                sockets::shutdown_both(c->fd);
        }
    }
    changed_.notify_all();
    if (reach == Reach::refusing && listen_fd_ >= 0)
        stop_listening();
    else if (reach != Reach::refusing && listen_fd_ < 0)
        start_listening();
}

// Returns false even when the server goes back to serving, so a request that arrived while silent
// is never answered and its connection ends.
bool HttpServer::wait_while_silent() {
    std::unique_lock lock(mutex_);
    if (reach_ != Reach::silent)
        return true;
    changed_.wait(lock, [this] { return stopping_ || reach_ != Reach::silent; });
    return false;  // the request stays unanswered
}

// stopping_ is set first so that stalls, sleeps and the accept loop all give up. Connections are
// shut down and moved out under the lock, but joined outside it, because ending sessions still
// take mutex_.
HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (listen_fd_ >= 0)
        stop_listening();
    sockets::close_socket(reserve_fd_);
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(mutex_);
        for (auto& c : connections_)
            sockets::shutdown_both(c->fd);
        connections.swap(connections_);
    }
    for (auto& c : connections) {
        c->thread.join();
        sockets::close_socket(c->fd);
    }
}

std::string HttpServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpServer::accept_loop() {
    for (;;) {
        sockets::Handle fd = sockets::accept_connection(listen_fd_);
        // The lock is taken only after accept() returns, so stop_listening can wake a blocked
        // accept without holding the mutex.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (fd >= 0)
                sockets::close_socket(fd);
            return;
        }
        if (fd < 0) {
            // Errors that accept_may_retry allows are retried; any other ends the accept thread.
            if (sockets::accept_may_retry())
                continue;
            return;
        }
        // Finished sessions are reaped first so they do not count against max_connections_, where
        // 0 means no limit; extra connections are closed at once and counted as refused.
        reap_finished_connections();
        if (max_connections_ > 0 && connections_.size() >= max_connections_) {
            sockets::close_socket(fd);
            ++refused_;
            continue;
        }
        // TCP_NODELAY stops small writes, such as single trickled bytes, from being delayed by
        // Nagle's algorithm.
        int one = 1;
        ::setsockopt(sockets::native(fd), IPPROTO_TCP, TCP_NODELAY,
                     reinterpret_cast<const char*>(&one), sizeof one);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->number = ++accepted_;
        // The thread keeps a raw pointer; the Connection stays owned by connections_ until the
        // thread has been joined.
        Connection* c = connection.get();
        c->thread = std::thread([this, c] {
            Session(*this, c->fd, c->number).run();
            c->done = true;
        });
        connections_.push_back(std::move(connection));
    }
}

void HttpServer::reap_finished_connections() {
    // stable_partition moves finished connections to the end and keeps running ones in their
    // order; finished threads are joined and their sockets closed before removal.
    auto finished = std::stable_partition(connections_.begin(), connections_.end(),
                                          [](const auto& c) { return !c->done.load(); });
    for (auto it = finished; it != connections_.end(); ++it) {
        (*it)->thread.join();
        sockets::close_socket((*it)->fd);
    }
    connections_.erase(finished, connections_.end());
}

HttpServer::RouteId HttpServer::add_route(std::string method, std::string path, bool prefix,
                                          Handler handler, Faults faults) {
    auto route = std::make_shared<Route>();
    route->method = std::move(method);
    route->path = std::move(path);
    route->prefix = prefix;
    route->handler = std::move(handler);
    route->faults = std::move(faults);
    std::lock_guard lock(mutex_);
    routes_.push_back(std::move(route));
    // A RouteId is the route's index; routes are never removed, so ids stay valid.
    return routes_.size() - 1;
}

HttpServer::RouteId HttpServer::route(std::string method, std::string path, Handler handler,
                                      Faults faults) {
    return add_route(std::move(method), std::move(path), false, std::move(handler),
                     std::move(faults));
}

HttpServer::RouteId HttpServer::route_prefix(std::string method, std::string prefix,
                                             Handler handler, Faults faults) {
    return add_route(std::move(method), std::move(prefix), true, std::move(handler),
                     std::move(faults));
}

// Replaces the whole fault set, so counters still pending from earlier faults start over.
void HttpServer::set_faults(RouteId route, Faults faults) {
    std::lock_guard lock(mutex_);
    routes_.at(route)->faults = std::move(faults);
}

// Raising the generation wakes every untimed stall at once, including those started after earlier
// releases.
void HttpServer::release_stalls() {
    {
        std::lock_guard lock(mutex_);
        ++release_generation_;
    }
    changed_.notify_all();
}

// A method of "*" matches any method. Exact routes beat prefix routes, and within the same kind
// the longer path wins, with ties going to the route added later because of >=. Prefixes "/a/" and
// "/a/b/" both match "/a/b/c", and "/a/b/" is chosen.
std::shared_ptr<HttpServer::Route> HttpServer::find_route(const std::string& method,
                                                          const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Route> best;
    for (const auto& r : routes_) {
        if (r->method != "*" && r->method != method)
            continue;
        bool matches = r->prefix ? path.compare(0, r->path.size(), r->path) == 0 : path == r->path;
        if (!matches)
            continue;
        bool better = !best || (!r->prefix && best->prefix) ||
                      (r->prefix == best->prefix && r->path.size() >= best->path.size());
        if (better)
            best = r;
    }
    return best;
}

std::size_t HttpServer::log_request(const HttpRequest& request) {
    // The returned index lets log_status fill in the answer's status on the same entry later.
    std::size_t entry = 0;
    {
        std::lock_guard lock(mutex_);
        entry = log_.size();
        log_.push_back(request);
    }
    changed_.notify_all();
    return entry;
}

void HttpServer::log_status(std::size_t entry, int status) {
    {
        std::lock_guard lock(mutex_);
        log_.at(entry).status = status;
    }
    changed_.notify_all();
}

// A timed stall waits its duration or until the server stops. An untimed one counts itself in
// stalls_ for wait_for_stalls and waits for release_stalls to change the generation. Both return
// false once the server is stopping.
bool HttpServer::wait_stall(std::optional<std::chrono::milliseconds> duration) {
    std::unique_lock lock(mutex_);
    if (duration) {
        changed_.wait_for(lock, *duration, [this] { return stopping_; });
    } else {
        std::uint64_t generation = release_generation_;
        ++stalls_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
    }
    return !stopping_;
}

// Waits on the condition variable rather than sleeping, so destruction can interrupt it.
bool HttpServer::sleep_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, duration, [this] { return stopping_; });
    return !stopping_;
}

// Returns a copy, so callers can inspect it without holding the server's lock.
std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t HttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

std::size_t HttpServer::request_count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const auto& r) { return r.path == path; }));
}

bool HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

bool HttpServer::wait_for_stalls(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stalls_ >= count; });
}

// The predicate is called under the mutex on each notification, so it must not call back into the
// server.
bool HttpServer::wait_for(const std::function<bool(const std::vector<HttpRequest>&)>& predicate,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return predicate(log_); });
}

std::size_t HttpServer::connections_accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

void HttpServer::set_max_connections(std::size_t count) {
    std::lock_guard lock(mutex_);
    max_connections_ = count;
}

std::size_t HttpServer::connections_refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

// Counts connections whose session is still running; finished ones awaiting reaping are not
// included.
std::size_t HttpServer::connections_open() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& c) { return !c->done.load(); }));
}

}  // namespace norvane::test
