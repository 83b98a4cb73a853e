// Discord's IPC endpoint on Linux and macOS: a Unix domain stream socket.
#include "platform/environment.h"
#include "presence/ipc_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace norvane::presence {
namespace {

#ifdef MSG_NOSIGNAL
// With MSG_NOSIGNAL, a send to a closed peer fails with EPIPE instead of raising SIGPIPE, which
// would end the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

// Owns one descriptor and closes it on destruction. A move leaves -1 behind so that only one owner
// closes it, and move assignment is deleted so an owner never takes over a second descriptor.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string system_error_text(int error) { return std::strerror(error); }

// Milliseconds left until the deadline, rounded up; 0 once it has passed.
int remaining_ms(Deadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    // poll takes an int timeout, so one wait is capped at a minute and wait_ready polls again
    // until the real deadline. Example: 2.0004 s left rounds up to 2001 ms.
    return left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
}

// Waits until the socket is ready for `events`; throws IpcError at the deadline.
void wait_ready(int fd, short events, Deadline deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remaining_ms(deadline));
        if (ready > 0) return;
        // A poll timeout that ends before the deadline, after the one-minute cap or through
        // rounding, starts another poll rather than failing.
        if (ready == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw IpcError("Discord did not answer in time");
            }
            continue;
        }
        // A signal interrupting poll (EINTR) restarts the wait with whatever time is then left.
        if (errno != EINTR) throw IpcError("waiting for Discord failed: " + system_error_text(errno));
    }
}

class SocketConnection final : public IpcConnection {
public:
    explicit SocketConnection(UniqueFd fd) : fd_(std::move(fd)) {}

    // The socket is non-blocking, so send may take only part of the data or refuse with EAGAIN.
    // The loop advances past what was sent and waits for writability until every byte is out or
    // the deadline passes.
    void write_all(const void* data, std::size_t size, Deadline deadline) override {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t sent = ::send(fd_.get(), bytes, size, kSendFlags);
            if (sent >= 0) {
                bytes += sent;
                size -= static_cast<std::size_t>(sent);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_ready(fd_.get(), POLLOUT, deadline);
            } else if (errno != EINTR) {
                throw_stream_error(errno);
            }
        }
    }

    void read_exact(void* data, std::size_t size, Deadline deadline) override {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::recv(fd_.get(), bytes, size, 0);
            if (got > 0) {
                bytes += got;
                size -= static_cast<std::size_t>(got);
            } else if (got == 0) {
                // A zero-byte recv is end of stream: the peer has gone, so waiting longer could
                // never complete the read.
                throw IpcError("Discord closed the connection");
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_ready(fd_.get(), POLLIN, deadline);
            } else if (errno != EINTR) {
                throw_stream_error(errno);
            }
        }
    }

private:
    // EPIPE and ECONNRESET get the same wording as end of stream, so every way the peer vanishes
    // reads alike.
    [[noreturn]] static void throw_stream_error(int error) {
        if (error == EPIPE || error == ECONNRESET) throw IpcError("Discord closed the connection");
        throw IpcError("the connection to Discord failed: " + system_error_text(error));
    }

    UniqueFd fd_;
};

UniqueFd new_socket() {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (fd.get() < 0) throw IpcError("cannot create a socket: " + system_error_text(errno));
    // Non-blocking mode makes connect, send and recv return at once, so every wait goes through
    // poll and its deadline. Close-on-exec keeps the socket out of programs this process executes.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0 ||
        ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) < 0) {
        throw IpcError("cannot set up a socket: " + system_error_text(errno));
    }
#ifdef SO_NOSIGPIPE
    // Where MSG_NOSIGNAL does not exist, this option keeps a write to a closed peer from raising
    // SIGPIPE.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return fd;
}

// Connects to one endpoint: the connection, or nothing when no one listens there.
std::unique_ptr<IpcConnection> try_endpoint(const std::string& path, Deadline deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence the >=. A path that does not fit throws
    // rather than being cut short, and that ends the whole endpoint scan.
    if (path.size() >= sizeof address.sun_path) {
        throw IpcError("the socket path " + path + " is too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    UniqueFd fd = new_socket();
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Any error other than a connect still in progress or interrupted, such as ENOENT or
        // ECONNREFUSED, means nothing listens here, so the next endpoint is tried.
        if (errno != EINPROGRESS && errno != EINTR) return nullptr;
        wait_ready(fd.get(), POLLOUT, deadline);
        int error = 0;
        socklen_t length = sizeof error;
        // Once poll reports writability, SO_ERROR tells whether the pending connect actually
        // succeeded.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            return nullptr;
        }
    }
    return std::make_unique<SocketConnection>(std::move(fd));
}

}  // namespace

std::string default_ipc_prefix() { return unix_ipc_prefix(platform::get_env); }

// The endpoints are tried in order under one shared deadline, so time spent waiting on one
// endpoint shortens the time left for the later ones.
std::unique_ptr<IpcConnection> open_ipc_connection(const std::string& prefix, Deadline deadline) {
    for (int index = 0; index < kIpcEndpointCount; ++index) {
        if (auto connection = try_endpoint(ipc_endpoint(prefix, index), deadline)) {
            return connection;
        }
    }
    // Example with prefix /tmp/: nothing listens on /tmp/discord-ipc-0 to discord-ipc-9.
    throw IpcError("Discord is not running (nothing listens on " + ipc_endpoint(prefix, 0) +
                   " to discord-ipc-" + std::to_string(kIpcEndpointCount - 1) + ")");
}

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace norvane::presence
