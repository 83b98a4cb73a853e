// Blocking socket writes shared by the loopback servers of the tests and the benchmarks.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace norvane::test {

// Sends every byte (again after a signal); false when the connection failed.
inline bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace norvane::test
