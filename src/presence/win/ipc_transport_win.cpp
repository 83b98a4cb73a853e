// Discord's IPC endpoint on Windows: a named pipe \\.\pipe\discord-ipc-N, used with
// overlapped I/O so that every read and write gives up at its deadline.
#include "presence/ipc_transport.h"

#include <windows.h>

#include <utility>

namespace norvane::presence {
namespace {

// Owns one Windows handle and closes it on destruction. Both null and INVALID_HANDLE_VALUE count
// as no handle, so the failure values of CreateEventW and CreateFileW are never closed. A move
// leaves INVALID_HANDLE_VALUE behind, so exactly one owner closes the handle. Move assignment is
// deleted, so a holder keeps the handle it was built with.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    UniqueHandle& operator=(UniqueHandle&&) = delete;
    ~UniqueHandle() {
        if (valid()) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Converts in two passes: the first call, given no buffer, returns the number of wide characters
// needed, and the second fills a string of exactly that size. Empty text returns at once, because
// a zero-length input makes the conversion call fail.
std::wstring widen(const std::string& text) {
    // Endpoint names are built from ASCII parts and a caller's prefix; UTF-8 throughout.
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer in
// buffer, which LocalFree releases. Trailing newlines, carriage returns and periods are stripped
// so the text fits inside a longer message: "The pipe has been ended.\r\n" becomes "The pipe has
// been ended". An unknown code gives "error N".
std::string system_error_text(DWORD error) {
    char* buffer = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = size ? std::string(buffer, size) : "error " + std::to_string(error);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

// Rounds up, so 0.3 ms left waits 1 ms rather than 0. A passed deadline gives 0. A deadline more
// than 60 s away is capped: 90 s left gives 60000, so one wait lasts at most a minute.
DWORD remaining_ms(Deadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 60'000 ? 60'000 : static_cast<DWORD>(left.count());
}

// The errors that mean the other end has closed or is closing the pipe; fail reports these as a
// closed connection rather than as a failure.
bool peer_gone(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
           error == ERROR_NO_DATA || error == ERROR_HANDLE_EOF;
}

// Holds the pipe and one manual-reset event, which every overlapped read and write reuses. The two
// operations never overlap each other.
class PipeConnection final : public IpcConnection {
public:
    explicit PipeConnection(UniqueHandle pipe)
        : pipe_(std::move(pipe)), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!event_.valid()) throw IpcError("cannot create an event: " + last_error());
    }

    // The deadline covers the whole call, not each chunk: each transfer reads the time left again.
    // A large buffer goes out in several chunks.
    void write_all(const void* data, std::size_t size, Deadline deadline) override {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const DWORD done = transfer(const_cast<char*>(bytes), size, deadline, true);
            bytes += done;
            size -= done;
        }
    }

    // A pipe read may return fewer bytes than asked, so the loop continues until every requested
    // byte has arrived or transfer throws.
    void read_exact(void* data, std::size_t size, Deadline deadline) override {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            const DWORD done = transfer(bytes, size, deadline, false);
            bytes += done;
            size -= done;
        }
    }

private:
    static std::string last_error() { return system_error_text(GetLastError()); }

    // One overlapped read or write; the number of bytes it moved.
    DWORD transfer(char* bytes, std::size_t size, Deadline deadline, bool write) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        // Clears any signal left by the previous operation, which would otherwise end this wait at
        // once.
        ResetEvent(event_.get());
        // The cap keeps the DWORD cast exact. For example, 200000 bytes move in at most four
        // calls: 65536, 65536, 65536, then 3392.
        const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
        const BOOL started = write ? WriteFile(pipe_.get(), bytes, chunk, nullptr, &overlapped)
                                   : ReadFile(pipe_.get(), bytes, chunk, nullptr, &overlapped);
        // An operation that completes at once also signals the event, so both a finished and a
        // pending start continue to the wait below.
        if (!started && GetLastError() != ERROR_IO_PENDING) fail(GetLastError());
        // On a timeout, the operation is cancelled and then waited for (the final TRUE), because
        // the system still uses the stack OVERLAPPED and the caller's buffer until the
        // cancellation completes.
        if (WaitForSingleObject(event_.get(), remaining_ms(deadline)) != WAIT_OBJECT_0) {
            CancelIoEx(pipe_.get(), &overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_.get(), &overlapped, &ignored, TRUE);
            throw IpcError("Discord did not answer in time");
        }
        DWORD done = 0;
        if (!GetOverlappedResult(pipe_.get(), &overlapped, &done, FALSE)) {
            // ERROR_MORE_DATA means the message was longer than this chunk. The bytes received
            // still count, and the rest arrives on the next call.
            if (GetLastError() != ERROR_MORE_DATA) fail(GetLastError());
        }
        return done;
    }

    [[noreturn]] static void fail(DWORD error) {
        if (peer_gone(error)) throw IpcError("Discord closed the connection");
        throw IpcError("the connection to Discord failed: " + system_error_text(error));
    }

    UniqueHandle pipe_;
    UniqueHandle event_;
};

// Opens one endpoint: the connection, or nothing when no pipe of that name exists.
std::unique_ptr<IpcConnection> try_endpoint(const std::string& name, Deadline deadline) {
    const std::wstring wide = widen(name);
    for (;;) {
        // No sharing, an existing pipe only, and FILE_FLAG_OVERLAPPED, without which the
        // overlapped calls of PipeConnection would not work.
        UniqueHandle pipe(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe.valid()) return std::make_unique<PipeConnection>(std::move(pipe));
        // Any error other than busy, such as no pipe of that name, gives nullptr so the caller
        // moves on to the next index.
        if (GetLastError() != ERROR_PIPE_BUSY) return nullptr;
        // Every instance is taken for the moment: wait for one, within the deadline.
        const DWORD left = remaining_ms(deadline);
        // A freed instance can be taken again before CreateFileW runs, so the loop retries until
        // it opens the pipe or the deadline passes.
        if (left == 0 || !WaitNamedPipeW(wide.c_str(), left)) return nullptr;
    }
}

}  // namespace

std::string default_ipc_prefix() { return "\\\\.\\pipe\\"; }

// Tries indexes 0 to kIpcEndpointCount - 1 in order and returns the first that opens. All attempts
// share one deadline, so a busy early endpoint can use up the time of the later ones.
std::unique_ptr<IpcConnection> open_ipc_connection(const std::string& prefix, Deadline deadline) {
    for (int index = 0; index < kIpcEndpointCount; ++index) {
        if (auto connection = try_endpoint(ipc_endpoint(prefix, index), deadline)) {
            return connection;
        }
    }
    throw IpcError("Discord is not running (no pipe " + ipc_endpoint(prefix, 0) +
                   " to discord-ipc-" + std::to_string(kIpcEndpointCount - 1) + ")");
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace norvane::presence
