/*
 * Tells the system who the running program is. On Windows the UTF-8 id becomes UTF-16 for the
 * taskbar identity, and the executable's folder comes from GetModuleFileNameW. Elsewhere the id
 * call does nothing and the folder comes from the /proc/self/exe link; either lookup gives "" on
 * failure.
 */
#include "platform/app_identity.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <shobjidl.h>
#include <windows.h>
#endif

namespace norvane::platform {

#ifdef _WIN32
void set_app_user_model_id(const std::string& id) {
    // With length -1 the count includes the terminating null. A result of 0 means conversion
    // failed, so nothing is set.
    const int n = MultiByteToWideChar(CP_UTF8, 0, id.c_str(), -1, nullptr, 0);
    if (n <= 0) {
        return;
    }
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, id.c_str(), -1, wide.data(), n);
    SetCurrentProcessExplicitAppUserModelID(wide.c_str());  // a failure changes nothing
}

std::string program_dir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, 1040, ...) and the call is retried.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const auto u8 = std::filesystem::path(buffer).parent_path().u8string();
    return std::string(u8.begin(), u8.end());
}
#else
void set_app_user_model_id(const std::string& /*id*/) {}

std::string program_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}
#endif

}  // namespace norvane::platform
