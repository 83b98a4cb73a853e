// The byte stream to the local Discord application: a Unix domain socket on Linux and
// macOS, a named pipe on Windows. Discord listens on the endpoints "discord-ipc-0" to
// "discord-ipc-9" below one location (a folder, or the pipe namespace); the client uses the
// first one that accepts it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace norvane::presence {

using Deadline = std::chrono::steady_clock::time_point;

// A failure of the connection to Discord. The message says what went wrong in plain words;
// control characters of what Discord sent (a reason it gives) are escaped.
class IpcError : public std::runtime_error {
public:
    explicit IpcError(const std::string& message);
};

// One open connection. Each call gives up with IpcError at the deadline, when the peer has
// gone (end of stream, reset, broken pipe) or on any other failure of the system call.
class IpcConnection {
public:
    virtual ~IpcConnection() = default;
    virtual void write_all(const void* data, std::size_t size, Deadline deadline) = 0;
    virtual void read_exact(void* data, std::size_t size, Deadline deadline) = 0;
};

inline constexpr int kIpcEndpointCount = 10;

// The name of endpoint `index` below `prefix`: prefix + "discord-ipc-" + index. A prefix is a
// folder with a trailing separator ("/run/user/1000/") or the pipe namespace ("\\.\pipe\").
std::string ipc_endpoint(const std::string& prefix, int index);

// Where Discord listens on Unix: the first of XDG_RUNTIME_DIR, TMPDIR, TMP and TEMP that is
// set and not empty, else /tmp; returned with a trailing '/'. `lookup` reads a variable.
std::string unix_ipc_prefix(
    const std::function<std::optional<std::string>(const std::string&)>& lookup);

// Where Discord listens on this system (from the environment on Unix, the pipe namespace
// on Windows).
std::string default_ipc_prefix();

// Connects to the first endpoint of discord-ipc-0 .. discord-ipc-9 below `prefix` that
// accepts. Throws IpcError when none does by the deadline.
std::unique_ptr<IpcConnection> open_ipc_connection(const std::string& prefix, Deadline deadline);

// This process's id, as Discord expects it in activity updates.
long current_process_id();

}  // namespace norvane::presence
