// Sets an environment variable of the test process (and of the programs it starts) on POSIX
// systems and on Windows alike.
#pragma once

#include <cstdlib>
#include <string>

namespace norvane::test {

inline void set_variable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace norvane::test
