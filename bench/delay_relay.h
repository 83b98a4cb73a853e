// A loopback TCP relay that holds every byte a client sends for a fixed delay before passing
// it on to the server, and passes the server's bytes back at once: every request, whatever
// the protocol (HTTP/1.1 or HTTP/2 frames), reaches the server that much later, so each
// answer starts at least `delay` after its request left the client. It counts the
// connections it relayed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norvane::bench {

class DelayRelay {
  public:
    DelayRelay(std::uint16_t server_port, std::chrono::milliseconds delay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    std::uint16_t port() const { return port_; }
    std::size_t connections() const { return connections_; }

  private:
    struct Pair;
    void accept_loop();

    std::uint16_t server_port_;
    std::chrono::milliseconds delay_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Pair>> pairs_;
    std::thread accept_thread_;
};

}  // namespace norvane::bench
