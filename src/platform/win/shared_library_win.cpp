/*
 * Loads a DLL by its UTF-8 name and looks up exported symbols in it, turning each failure into a
 * SharedLibraryError that carries the system's message. The object owns the module handle: the
 * destructor and move assignment release it with FreeLibrary. A moved-from object holds null,
 * frees nothing and keeps no name. address throws instead of returning null for a missing symbol.
 */
#include <windows.h>

#include <utility>

#include "platform/shared_library.h"
#include "platform/win/error_text.h"
#include "platform/win/utf16.h"

namespace norvane::platform {

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
    handle_ = LoadLibraryW(win::widen(name).c_str());
    if (handle_ == nullptr) {
        throw SharedLibraryError("Could not load " + name + ": " + win::error_text(GetLastError()));
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            FreeLibrary(static_cast<HMODULE>(handle_));
        }
        name_ = std::move(other.name_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* SharedLibrary::address(const char* symbol) const {
    FARPROC found = GetProcAddress(static_cast<HMODULE>(handle_), symbol);
    if (found == nullptr) {
        throw SharedLibraryError(std::string("Could not find ") + symbol + " in " + name_ + ": " +
                                 win::error_text(GetLastError()));
    }
    return reinterpret_cast<void*>(found);
}

}  // namespace norvane::platform
