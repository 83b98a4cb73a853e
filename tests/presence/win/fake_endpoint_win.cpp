/*
 * Serves a fake Discord over Windows named pipes with overlapped I/O. PipeEndpoint keeps one
 * pending pipe instance and waits for a client to connect to it. It then hands that instance to a
 * PipeChannel and creates a fresh instance for the next client. Every wait also watches a
 * manual-reset stop event that interrupt() sets and nothing resets, so once interrupted, every
 * pending or later accept, read and write fails. Prefixes are unique per process and call.
 * remove_fake_prefix does nothing, and make_stale_endpoint reports false, since a named pipe
 * leaves nothing behind once its handles close.
 */
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "fake_endpoint.h"

namespace norvane::presence::testing {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    // Some calls report failure with null and others with INVALID_HANDLE_VALUE, so both count as
    // no handle.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " failed with error " + std::to_string(GetLastError()));
}

// Widens byte by byte, which keeps ASCII names intact.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

Handle new_event() {
    // Manual-reset and initially unsignalled: callers reset the I/O event before each operation,
    // and the stop event stays set once set.
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) fail("CreateEvent");
    return event;
}

// Waits for an overlapped operation started on `handle`; false when `stop` fired first (the
// operation is then cancelled) or the operation failed.
bool finish(HANDLE handle, OVERLAPPED& overlapped, HANDLE stop, DWORD& done) {
    const HANDLE events[2] = {overlapped.hEvent, stop};
    // Anything but the I/O event first, whether the stop event or a failed wait, cancels the
    // operation. The blocking GetOverlappedResult then waits for the cancellation, so the
    // OVERLAPPED on the caller's stack is no longer in use on return.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(handle, &overlapped);
        GetOverlappedResult(handle, &overlapped, &done, TRUE);
        return false;
    }
    // ERROR_MORE_DATA counts as success with a partial transfer, and `done` holds what was moved.
    return GetOverlappedResult(handle, &overlapped, &done, FALSE) ||
           GetLastError() == ERROR_MORE_DATA;
}

class PipeChannel final : public FakeChannel {
public:
    PipeChannel(Handle pipe, HANDLE stop) : pipe_(std::move(pipe)), event_(new_event()), stop_(stop) {}

    bool read_exact(void* data, std::size_t size) override {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            DWORD done = 0;
            if (!transfer(bytes, size, false, done)) return false;
            bytes += done;
            size -= done;
        }
        return true;
    }

    bool write_all(const void* data, std::size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            DWORD done = 0;
            if (!transfer(const_cast<char*>(bytes), size, true, done)) return false;
            bytes += done;
            size -= done;
        }
        return true;
    }

private:
    bool transfer(char* bytes, std::size_t size, bool write, DWORD& done) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        ResetEvent(event_.get());
        const DWORD chunk = static_cast<DWORD>(size);
        const BOOL started = write ? WriteFile(pipe_.get(), bytes, chunk, nullptr, &overlapped)
                                   : ReadFile(pipe_.get(), bytes, chunk, nullptr, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        // A read that completes with zero bytes counts as failure, so read_exact cannot loop
        // forever on a closed pipe.
        return finish(pipe_.get(), overlapped, stop_, done) && (done > 0 || write);
    }

    Handle pipe_;
    Handle event_;
    HANDLE stop_;
};

class PipeEndpoint final : public FakeEndpoint {
public:
    explicit PipeEndpoint(const std::string& name)
        : name_(widen(name)), stop_(new_event()), event_(new_event()), pending_(new_instance()) {}

    std::unique_ptr<FakeChannel> accept() override {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        ResetEvent(event_.get());
        // ERROR_PIPE_CONNECTED means a client connected between creating the instance and this
        // call, which counts as success.
        if (!ConnectNamedPipe(pending_.get(), &overlapped)) {
            const DWORD error = GetLastError();
            DWORD ignored = 0;
            if (error == ERROR_IO_PENDING) {
                if (!finish(pending_.get(), overlapped, stop_.get(), ignored)) return nullptr;
            } else if (error != ERROR_PIPE_CONNECTED) {
                fail("ConnectNamedPipe");
            }
        }
        // A client that connected just as interrupt() was called is dropped, so a stopped endpoint
        // hands out no more channels.
        if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return nullptr;
        // The next client may connect while this one is served.
        Handle connected = std::exchange(pending_, new_instance());
        return std::make_unique<PipeChannel>(std::move(connected), stop_.get());
    }

    void interrupt() override { SetEvent(stop_.get()); }

private:
    Handle new_instance() {
        // Byte mode in both directions with 64 KiB buffers. PIPE_UNLIMITED_INSTANCES lets the next
        // instance be created while earlier ones are still connected.
        Handle pipe(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr));
        if (!pipe.valid()) fail("CreateNamedPipe");
        return pipe;
    }

    std::wstring name_;
    Handle stop_;
    Handle event_;
    Handle pending_;
};

}  // namespace

std::unique_ptr<FakeEndpoint> FakeEndpoint::listen(const std::string& name) {
    return std::make_unique<PipeEndpoint>(name);
}

std::string make_fake_prefix() {
    // The process id keeps concurrent test processes apart, and the counter keeps each prefix
    // within a process apart.
    static std::atomic<int> counter{0};
    return "\\\\.\\pipe\\norvane-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter) + "-";
}

void remove_fake_prefix(const std::string&) {}

bool make_stale_endpoint(const std::string&) { return false; }

}  // namespace norvane::presence::testing
