// The listening side of Discord's IPC endpoint, for the fake Discord: a Unix socket on
// Linux and macOS (posix/), a named pipe server on Windows (win/).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace norvane::presence::testing {

// One accepted client. Both calls return false once the client has gone or the endpoint
// has been interrupted.
class FakeChannel {
public:
    virtual ~FakeChannel() = default;
    virtual bool read_exact(void* data, std::size_t size) = 0;
    virtual bool write_all(const void* data, std::size_t size) = 0;
};

class FakeEndpoint {
public:
    // Listens on `name` (a socket path or a pipe name). Throws std::runtime_error on failure.
    static std::unique_ptr<FakeEndpoint> listen(const std::string& name);
    virtual ~FakeEndpoint() = default;
    // The next client, or nothing once interrupted.
    virtual std::unique_ptr<FakeChannel> accept() = 0;
    // Wakes accept() and every read or write of its channels, for good. Any thread.
    virtual void interrupt() = 0;
};

// A fresh location of our own for discord-ipc-N endpoints (a temporary folder with a
// trailing '/', or a unique pipe-name prefix), and its removal.
std::string make_fake_prefix();
void remove_fake_prefix(const std::string& prefix);

// Leaves a dead endpoint at `name` that refuses connections (a socket file nobody listens
// on). Returns false where the system has no such thing (named pipes).
bool make_stale_endpoint(const std::string& name);

}  // namespace norvane::presence::testing
