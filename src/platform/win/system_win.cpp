// Windows side of the small system facilities: home folder, program folder, file
// attributes, the application user-model id and whether a process runs.
#include <windows.h>
// after windows.h
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/app_identity.h"
#include "platform/environment.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win/utf16.h"

namespace norvane::platform {

std::filesystem::path home_folder() {
    // USERPROFILE wins when set and non-empty; otherwise the profile known folder is asked for,
    // and the current folder is the last fallback.
    std::optional<std::string> profile = get_env("USERPROFILE");
    if (profile && !profile->empty())
        return path_from_utf8(*profile);
    PWSTR folder = nullptr;
    std::filesystem::path result = std::filesystem::current_path();
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) {
        result = std::filesystem::path(folder);
    }
    // The returned string is freed whether or not the call succeeded, as the API requires; a null
    // pointer is accepted.
    CoTaskMemFree(folder);
    return result;
}

std::string program_path() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A name that does not fit is truncated and n equals the buffer size, so the buffer
        // doubles (260, then 520) and the call is retried. A zero n means failure and gives an
        // empty string.
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return path_to_utf8(std::filesystem::path(std::wstring(buffer.data(), n)));
        buffer.resize(buffer.size() * 2);
    }
}

std::string program_dir() {
    std::string path = program_path();
    // An empty program path stays empty rather than being turned into a parent folder.
    return path.empty() ? path : path_to_utf8(path_from_utf8(path).parent_path());
}

bool set_file_hidden(const std::filesystem::path& path) {
    // Replaces all attributes with hidden alone, so flags such as read-only are cleared too.
    return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool set_file_normal(const std::filesystem::path& path) {
    return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

void set_app_user_model_id(const std::string& id) {
    SetCurrentProcessExplicitAppUserModelID(win::widen(id).c_str());  // a failure changes nothing
}

long current_process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

void keep_standard_streams_private() {
    // Clears the inherit flag on our own standard handles so no child receives them by plain
    // inheritance; process_win.cpp passes inheritable duplicates instead.
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
}

void end_process_now(int code) {
    std::fflush(nullptr);
    // Terminating ourselves skips atexit handlers and static destructors, so C streams are flushed
    // first.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);  // not reached
}

bool process_running(long pid) {
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;  // there, but not ours to open
    // A zero-timeout wait that times out means the process has not been signalled, so it is still
    // running.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace norvane::platform
