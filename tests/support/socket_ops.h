// The few socket calls of the loopback server, for POSIX sockets and for Winsock (the Windows
// build runs its network tests under wine against the same server).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
// after winsock2.h
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane::test::sockets {

// A socket as the server keeps it (a descriptor, or a Winsock handle); negative when none.
using Handle = std::intptr_t;

#ifdef _WIN32

inline SOCKET native(Handle handle) {
    return static_cast<SOCKET>(handle);
}

// Winsock is set up once for the process; no socket handle is inherited by child processes.
inline Handle open_stream() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return -1;
    SOCKET s =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? -1 : static_cast<Handle>(s);
}

inline Handle accept_connection(Handle listener) {
    SOCKET s = ::accept(native(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return -1;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<Handle>(s);
}

inline void close_socket(Handle handle) {
    ::closesocket(native(handle));
}

inline long send_some(Handle handle, const char* data, std::size_t size) {
    return ::send(native(handle), data, static_cast<int>(size > 1 << 30 ? 1 << 30 : size), 0);
}

inline long receive_some(Handle handle, char* data, std::size_t size) {
    return ::recv(native(handle), data, static_cast<int>(size), 0);
}

// A call failed only because a signal interrupted it (never so with Winsock).
inline bool interrupted() {
    return false;
}

// Whether accept() failed for a reason that leaves the listener usable.
inline bool accept_may_retry() {
    const int error = WSAGetLastError();
    return error == WSAECONNRESET || error == WSAEMFILE;
}

inline std::string last_error_text() {
    return "Winsock error " + std::to_string(WSAGetLastError());
}

// Wakes the thread blocked in accept() on a listener: Winsock wakes it only when the socket
// is closed. Returns whether the socket is closed now.
inline bool wake_listener(Handle listener) {
    ::closesocket(native(listener));
    return true;
}

inline void shutdown_both(Handle handle) {
    ::shutdown(native(handle), SD_BOTH);
}

#else

inline int native(Handle handle) {
    return static_cast<int>(handle);
}

inline Handle open_stream() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

inline Handle accept_connection(Handle listener) {
    return ::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

inline void close_socket(Handle handle) {
    ::close(native(handle));
}

inline long send_some(Handle handle, const char* data, std::size_t size) {
    return ::send(native(handle), data, size, MSG_NOSIGNAL);
}

inline long receive_some(Handle handle, char* data, std::size_t size) {
    return ::recv(native(handle), data, size, 0);
}

inline bool interrupted() {
    return errno == EINTR;
}

inline bool accept_may_retry() {
    return errno == EINTR || errno == ECONNABORTED || errno == EMFILE;
}

inline std::string last_error_text() {
    return std::strerror(errno);
}

// Shutting a listening socket down wakes the thread blocked in accept(); it stays open.
inline bool wake_listener(Handle listener) {
    ::shutdown(native(listener), SHUT_RDWR);
    return false;
}

inline void shutdown_both(Handle handle) {
    ::shutdown(native(handle), SHUT_RDWR);
}

#endif

}  // namespace norvane::test::sockets
