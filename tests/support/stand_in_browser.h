// Makes a program the system's opener of web addresses for this process and the programs it
// starts, as a player's default browser is: on Linux an "xdg-open" in a folder put first on the
// PATH; on Windows (in the test's throw-away wine prefix) the http class's open command in the
// registry. The sign-in tests register tests/auth/stand_in/browser_stand_in.cpp so.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace norvane::test {

// `folder` holds the Linux opener's link; it must outlive the registration.
inline void register_stand_in_browser(const std::filesystem::path& program,
                                      const std::filesystem::path& folder) {
#ifdef _WIN32
    (void)folder;
    const std::wstring command = L"\"" + program.wstring() + L"\" \"%1\"";
    const auto set = [&command](HKEY root) {
        return RegSetKeyValueW(root, L"Software\\Classes\\http\\shell\\open\\command", nullptr,
                               REG_SZ, command.c_str(),
                               static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    };
    // The player's own choice; wine reads the machine's classes only (the prefix is the test's).
    if (!set(HKEY_CURRENT_USER) || !set(HKEY_LOCAL_MACHINE))
        throw std::runtime_error("cannot register the stand-in browser");
#else
    std::filesystem::create_symlink(program, folder / "xdg-open");
    const char* path = std::getenv("PATH");
    const std::string value = folder.string() + ":" + (path ? path : "/usr/bin:/bin");
    setenv("PATH", value.c_str(), 1);
#endif
}

}  // namespace norvane::test
