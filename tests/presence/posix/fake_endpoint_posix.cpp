/*
 * Serves a fake Discord over Unix domain sockets. SocketEndpoint binds and listens at a path and
 * hands each accepted connection out as a SocketChannel, whose reads and writes loop until the
 * whole buffer has moved. Every wait polls the descriptor together with the read end of a wake-up
 * pipe. interrupt() writes one byte to that pipe, which is never drained, so afterwards every wait
 * on the endpoint and its channels returns false at once. The free functions create and remove a
 * private folder for the endpoints and leave behind a bound socket file that nothing listens on.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "fake_endpoint.h"

namespace norvane::presence::testing {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // A moved-from Fd holds -1, so its destructor closes nothing.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Swapping hands this object's old descriptor to `other`, which closes it when it is
        // destroyed.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path as long as the array is rejected, and
    // memcpy copies size + 1 bytes to include the NUL.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Waits until `fd` is ready for `events`; false when the wake-up pipe fired first.
bool wait_for(int fd, short events, int wake_fd) {
    pollfd entries[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) fail("poll");
        // The wake-up pipe wins when both are ready, so an interrupt is not hidden behind a busy
        // socket.
        if (entries[1].revents != 0) return false;
        return true;
    }
}

class SocketChannel final : public FakeChannel {
public:
    SocketChannel(Fd fd, int wake_fd) : fd_(std::move(fd)), wake_fd_(wake_fd) {}

    bool read_exact(void* data, std::size_t size) override {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            if (!wait_for(fd_.get(), POLLIN, wake_fd_)) return false;
            const ssize_t got = ::recv(fd_.get(), bytes, size, 0);
            // recv returning 0 means the peer closed, and the read ends as a failure.
            if (got == 0) return false;
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return false;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    bool write_all(const void* data, std::size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            if (!wait_for(fd_.get(), POLLOUT, wake_fd_)) return false;
            // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising
            // SIGPIPE, which would end the test process.
            const ssize_t sent = ::send(fd_.get(), bytes, size, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return false;
            }
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

private:
    Fd fd_;
    int wake_fd_;
};

class SocketEndpoint final : public FakeEndpoint {
public:
    explicit SocketEndpoint(const std::string& path) : path_(path) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) fail("pipe");
        wake_read_ = Fd(pipe_fds[0]);
        wake_write_ = Fd(pipe_fds[1]);
        listener_ = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (listener_.get() < 0) fail("socket");
        const sockaddr_un address = address_of(path);
        // A socket file already at the path would make bind fail, so it is removed first.
        std::filesystem::remove(path);
        if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail("bind " + path);
        if (::listen(listener_.get(), 8) != 0) fail("listen");
    }

    // Closing the listener leaves its socket file in place, so the file is removed here.
    ~SocketEndpoint() override {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    std::unique_ptr<FakeChannel> accept() override {
        for (;;) {
            if (!wait_for(listener_.get(), POLLIN, wake_read_.get())) return nullptr;
            Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() >= 0) {
                return std::make_unique<SocketChannel>(std::move(client), wake_read_.get());
            }
            // EINTR, EAGAIN and ECONNABORTED mean the call was cut short or the client went away
            // before accept returned, so the loop waits again. Any other error throws.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) fail("accept");
        }
    }

    void interrupt() override {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_write_.get(), &byte, 1);
    }

private:
    std::string path_;
    Fd wake_read_{-1};
    Fd wake_write_{-1};
    Fd listener_{-1};
};

}  // namespace

std::unique_ptr<FakeEndpoint> FakeEndpoint::listen(const std::string& name) {
    return std::make_unique<SocketEndpoint>(name);
}

std::string make_fake_prefix() {
    // mkdtemp replaces the XXXXXX in place with unique characters, giving each caller its own
    // folder.
    char folder[] = "/tmp/norvane-rpc-XXXXXX";
    if (!::mkdtemp(folder)) fail("mkdtemp");
    return std::string(folder) + "/";
}

void remove_fake_prefix(const std::string& prefix) {
    std::error_code ignored;
    std::filesystem::remove_all(prefix, ignored);
}

bool make_stale_endpoint(const std::string& name) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) fail("socket");
    const sockaddr_un address = address_of(name);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("bind " + name);
    return true;  // closing the socket leaves the file behind, refusing connections
}

}  // namespace norvane::presence::testing
