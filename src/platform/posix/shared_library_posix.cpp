/*
 * SharedLibrary over dlopen: the constructor opens the library or throws, address() finds symbols,
 * and the handle is closed on destruction or move assignment. A moved-from object holds null and
 * closes nothing.
 */
#include <dlfcn.h>

#include <utility>

#include "platform/shared_library.h"

namespace norvane::platform {
namespace {

std::string last_error() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
    // RTLD_NOW resolves all symbols at open, so unresolved dependencies fail here, not at a later
    // call.
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        throw SharedLibraryError("Could not load " + name + ": " + last_error());
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : name_(std::move(other.name_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
        name_ = std::move(other.name_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void* SharedLibrary::address(const char* symbol) const {
    // Clears any stale error so the message reports this lookup.
    dlerror();
    void* found = dlsym(handle_, symbol);
    if (found == nullptr) {
        throw SharedLibraryError(std::string("Could not find ") + symbol + " in " + name_ + ": " +
                                 last_error());
    }
    return found;
}

}  // namespace norvane::platform
