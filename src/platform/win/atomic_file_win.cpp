/*
 * Replaces a file's content on Windows by writing a temporary file beside the target, flushing and
 * closing it, then renaming it over the target with MoveFileExW. Temporary names combine the
 * target's name, the process id and a counter, so writers in one or more processes pick different
 * names. On any failure the temporary file is closed and deleted, and the Windows error propagates
 * as std::system_error.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace norvane::platform {
namespace {

// A file handle, closed when it goes out of scope.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid())
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Marks the handle invalid even when CloseHandle fails, so the destructor never closes it a
    // second time.
    bool close() {
        bool ok = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE handle_;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    // Read first, before any other call can overwrite the error code.
    DWORD error = GetLastError();
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            what + " " + path_to_utf8(path));
}

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::wstring name = target.filename().wstring() + L"." +
                        std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(counter++) +
                        L".tmp";
    return target.parent_path() / name;
}

void write_and_flush(Handle& file, const std::filesystem::path& temp, std::string_view content) {
    while (!content.empty()) {
        // WriteFile takes a DWORD length, so writes go in chunks of at most 1 GiB; a short write
        // loops on the rest.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr))
            fail("Cannot write", temp);
        content.remove_prefix(written);
    }
    if (!FlushFileBuffers(file.get()))
        fail("Cannot flush", temp);
    if (!file.close())
        fail("Cannot close", temp);
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             const ReplaceOptions& options) {
    remove_stale_temp_files(target);
    std::filesystem::path temp = temp_path_for(target);
    DWORD attributes = options.hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    // CREATE_NEW fails when the name exists rather than writing into another writer's file.
    Handle file(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (!file.valid())
        fail("Cannot create", temp);
    try {
        write_and_flush(file, temp, content);
        // A hidden or read-only target can refuse to be replaced.
        if (options.hidden)
            SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            fail("Cannot replace", target);
        }
    } catch (...) {
        // The file may still be open when writing failed; it is closed so DeleteFileW can remove
        // it.
        if (file.valid())
            file.close();
        DeleteFileW(temp.c_str());
        throw;
    }
}

}  // namespace norvane::platform
