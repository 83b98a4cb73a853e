/*
 * Relays loopback TCP connections to a server port with a delay added in one direction. The accept
 * thread connects each accepted client to the server and starts three threads for that pair. The
 * first timestamps the client's chunks into `held`, the second sends each chunk on once its
 * arrival time plus the delay has passed, and the third copies server bytes straight back. The
 * pair's mutex and condition variable coordinate the first two threads. The destructor stops the
 * accept thread before it stops the pairs.
 */
#include "delay_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "support/socket_io.h"

namespace norvane::bench {
namespace {

using Clock = std::chrono::steady_clock;
using test::send_all;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// Without Nagle, a small chunk the writer releases goes out at once instead of waiting to
// coalesce, which would add delay on top of `delay`.
void no_delay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

ssize_t receive(int fd, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::recv(fd, buffer, size, 0);
        // Retries on EINTR only. The result is 0 when the peer closed and negative on error.
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

}  // namespace

// One relayed connection: the client's bytes wait in `held` until their time has come.
struct DelayRelay::Pair {
    int client = -1;
    int server = -1;
    std::mutex mutex;
    std::condition_variable changed;
    // Chunks are kept in arrival order with their arrival time. Due times therefore rise along the
    // queue, so sending the front chunk first keeps byte order.
    std::deque<std::pair<Clock::time_point, std::string>> held;
    bool client_done = false;
    std::thread upstream_reader, upstream_writer, downstream;

    // recv runs without the lock; the lock is held only to queue a chunk or mark the end.
    void run_upstream_reader() {
        char buffer[65536];
        for (;;) {
            ssize_t n = receive(client, buffer, sizeof buffer);
            std::lock_guard lock(mutex);
            if (n <= 0) {
                client_done = true;
                changed.notify_all();
                return;
            }
            held.emplace_back(Clock::now(), std::string(buffer, static_cast<std::size_t>(n)));
            changed.notify_all();
        }
    }

    void run_upstream_writer(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        for (;;) {
            // Wakes once there is a chunk or the client has finished.
            changed.wait(lock, [&] { return client_done || !held.empty(); });
            if (held.empty()) {
                ::shutdown(server, SHUT_WR);
                return;
            }
            auto due = held.front().first + delay;
            // The wait returns true only if stop cleared `held`. Looping back then finds it empty
            // with client_done set, so the thread ends. Example: a chunk that arrived at t with a
            // 20 ms delay is sent at t+20 ms.
            if (changed.wait_until(lock, due, [&] { return held.empty(); }))
                continue;  // stopped
            std::string bytes = std::move(held.front().second);
            held.pop_front();
            // Unlocked while sending, so the reader keeps queuing meanwhile.
            lock.unlock();
            bool sent = send_all(server, bytes.data(), bytes.size());
            lock.lock();
            if (!sent) {
                ::shutdown(client, SHUT_RDWR);
                return;
            }
        }
    }

    void run_downstream() {
        char buffer[65536];
        for (;;) {
            ssize_t n = receive(server, buffer, sizeof buffer);
            // Server bytes pass back with no delay; a read or send failure ends the copy.
            if (n <= 0 || !send_all(client, buffer, static_cast<std::size_t>(n)))
                break;
        }
        ::shutdown(client, SHUT_WR);
        ::shutdown(server, SHUT_RD);
    }

    void stop() {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        {
            std::lock_guard lock(mutex);
            client_done = true;
            held.clear();
        }
        changed.notify_all();
        // Joined before closing, so no thread still uses a descriptor when it is closed.
        for (std::thread* t : {&upstream_reader, &upstream_writer, &downstream}) {
            if (t->joinable())
                t->join();
        }
        ::close(client);
        ::close(server);
    }
};

DelayRelay::DelayRelay(std::uint16_t server_port, std::chrono::milliseconds delay)
    : server_port_(server_port), delay_(delay) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 on loopback lets the kernel pick a port, read back with getsockname.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 256) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error(std::string("Relay cannot listen: ") + std::strerror(errno));
    }
    port_ = ntohs(addr.sin_port);
    // The accept thread starts last, after port_ is known.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

DelayRelay::~DelayRelay() {
    // stopping_ is set before the shutdown wakes accept4, so the loop returns instead of retrying.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Joining first means no pair is added while the loop below walks pairs_.
    accept_thread_.join();
    ::close(listen_fd_);
    for (auto& pair : pairs_)
        pair->stop();
}

void DelayRelay::accept_loop() {
    for (;;) {
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (stopping_) {
            if (client >= 0)
                ::close(client);
            return;
        }
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(server_port_);
        // If the server can't be reached, the client's connection is simply closed.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        no_delay(client);
        no_delay(server);
        // Counts only the pairs that reached the server.
        ++connections_;
        auto pair = std::make_unique<Pair>();
        pair->client = client;
        pair->server = server;
        // The threads hold a raw pointer. pairs_ keeps the Pair alive, and stop joins the threads
        // before it is destroyed.
        Pair* p = pair.get();
        p->upstream_reader = std::thread([p] { p->run_upstream_reader(); });
        p->upstream_writer = std::thread([p, this] { p->run_upstream_writer(delay_); });
        p->downstream = std::thread([p] { p->run_downstream(); });
        // mutex_ guards pairs_ against the destructor's iteration.
        std::lock_guard lock(mutex_);
        pairs_.push_back(std::move(pair));
    }
}

}  // namespace norvane::bench
