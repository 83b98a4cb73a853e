// The system's own text for a Windows error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/win/utf16.h"

namespace norvane::platform::win {

// FormatMessageW's text for the code, without its line end; `insert` replaces a "%1"
// placeholder (messages such as "%1 is not a valid Win32 application." carry one).
inline std::string error_text(DWORD error, std::string_view insert = {}) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? narrow(std::wstring_view(buffer, length)) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return "system error " + std::to_string(error);
    if (size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, insert);
    return text;
}

}  // namespace norvane::platform::win
