// Sets, or unsets, an environment variable of this process (which its children inherit) for
// the object's lifetime, then restores it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/paths.h"

namespace norvane::test {

class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        old_ = platform::get_env(name_);
        set(value.c_str());
    }
    // Unsets the variable.
    ScopedEnv(std::string name, std::nullptr_t) : name_(std::move(name)) {
        old_ = platform::get_env(name_);
        set(nullptr);
    }
    ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const char* value) {
#ifdef _WIN32
        // The values are UTF-8; the narrow _putenv_s would read them in the ANSI code page.
        _wputenv_s(platform::path_from_utf8(name_).c_str(),
                   platform::path_from_utf8(value ? value : "").c_str());
#else
        if (value) {
            setenv(name_.c_str(), value, 1);
        } else {
            unsetenv(name_.c_str());
        }
#endif
    }
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace norvane::test
