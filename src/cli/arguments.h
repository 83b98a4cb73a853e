// The command line of norvaneclient-cli.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::cli {

// A command line that cannot be understood; the message says why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::string command;  // releases, fabric-loader, install, command, launch
    std::string version;  // the release id
    bool fabric = false;
    std::string loader;  // empty: the newest stable one
    bool runtime = false;
    std::string game_dir;  // empty: the launcher's game folder
    std::string username = "Player";
    std::string uuid;
    std::string java;  // empty: the release's Mojang runtime
    std::vector<std::string> jvm_arguments;
};

// Reads the arguments after the program name. Throws UsageError.
Arguments parse_arguments(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace norvane::cli
