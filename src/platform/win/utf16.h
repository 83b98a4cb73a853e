// UTF-8 <-> UTF-16 for the Windows API (wide-character functions only).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace norvane::platform::win {

inline std::wstring widen(std::string_view text) {
    if (text.empty())
        return {};
    // The first call, with no buffer, returns the number of UTF-16 units needed and the second
    // fills them. The length is explicit, so no terminator is added or counted.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

inline std::string narrow(std::wstring_view wide) {
    if (wide.empty())
        return {};
    // The same two-pass scheme as widen, counting UTF-8 bytes instead of UTF-16 units.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
    return text;
}

}  // namespace norvane::platform::win
