// The desktop on Windows: ShellExecuteExW, with COM set up on the calling thread as the
// shell asks for.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>

#include "platform/shell.h"
#include "platform/win/error_text.h"
#include "platform/win/utf16.h"

namespace norvane::platform {
namespace {

// COM for the calling thread for the length of one shell call (when the thread already has
// it in another mode, the shell works with that).
class ComScope {
  public:
    ComScope()
        : initialised_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (initialised_)
            CoUninitialize();
    }

  private:
    bool initialised_;
};

void shell_open(const std::string& target) {
    std::wstring file = win::widen(target);
    ComScope com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        throw ShellError("Cannot open '" + target +
                         "': " + win::error_text(GetLastError(), target));
}

}  // namespace

void open_folder(const std::string& path) {
    DWORD attributes = GetFileAttributesW(win::widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw ShellError("Cannot open '" + path + "': " + win::error_text(GetLastError(), path));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ShellError("Cannot open '" + path + "': " + win::error_text(ERROR_DIRECTORY, path));
    shell_open(path);
}

void open_url(const std::string& url) {
    if (!is_web_address(url))
        throw ShellError("Not a web address: '" + url + "'");
    shell_open(url);
}

}  // namespace norvane::platform
