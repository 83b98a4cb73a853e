// Blocking socket writes shared by the loopback servers of the tests and the benchmarks.
#pragma once

#include <cstddef>

#include "support/socket_ops.h"

namespace norvane::test {

// Sends every byte (again after a signal); false when the connection failed.
inline bool send_all(sockets::Handle fd, const char* data, std::size_t size) {
    while (size > 0) {
        long n = sockets::send_some(fd, data, size);
        if (n < 0 && sockets::interrupted())
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace norvane::test
