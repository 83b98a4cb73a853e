/*
 * Reads environment variables as UTF-8. On Windows the name is widened to UTF-16, read with
 * _wgetenv and the value narrowed back, so non-ASCII text survives the ANSI code page. Elsewhere
 * getenv's bytes are returned as they are.
 */
#include "platform/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace norvane::platform {

#ifdef _WIN32
namespace {
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    // The explicit size, rather than -1, means no terminator is counted, so the string holds
    // exactly the characters. A failed conversion gives n = 0 and thus an empty result.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}
std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}
}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    const wchar_t* value = _wgetenv(widen(name).c_str());
    if (!value) return std::nullopt;
    return narrow(value);
}
#else
std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}
#endif

}  // namespace norvane::platform
