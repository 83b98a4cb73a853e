// Failures of the game-installation library. Every message names what failed in words a
// player can act on (the version, the file, the host).
#pragma once

#include <stdexcept>
#include <string>

#include "config/escape.h"

namespace norvane::engine {

// Any failure to list, read or install a version. Messages quote what documents and services
// say (ids, names, answers): control characters in them are escaped.
class InstallError : public std::runtime_error {
  public:
    explicit InstallError(const std::string& message)
        : std::runtime_error(config::escape_control_characters(message)) {}
};

// A downloaded document (manifest, profile, asset index, natives jar) names a path or an
// address the launcher refuses to use: one that would leave the game folder, or a URL that is
// not http or https.
class UnsafeDocumentError : public InstallError {
  public:
    using InstallError::InstallError;
};

}  // namespace norvane::engine
