// A shared library opened at run time, for the heavy libraries the program needs only for
// some of its work: loading them when first used keeps them out of the program's start.
#pragma once

#include <stdexcept>
#include <string>

namespace norvane::platform {

class SharedLibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SharedLibrary {
  public:
    // Opens the library by file name (searched as the system searches for libraries) or by
    // path. Throws SharedLibraryError naming the library and the system's reason.
    explicit SharedLibrary(const std::string& name);
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported function; throws SharedLibraryError when it is missing.
    template <typename Function>
    Function* function(const char* symbol) const {
        return reinterpret_cast<Function*>(address(symbol));
    }

    const std::string& name() const { return name_; }

  private:
    void* address(const char* symbol) const;

    std::string name_;
    void* handle_ = nullptr;
};

}  // namespace norvane::platform
