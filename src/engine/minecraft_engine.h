// The engine's operations for the launcher window: the release list of the play tab.
#pragma once

#include <string>
#include <vector>

#include "config/endpoints.h"

namespace norvane::engine {

// The ids of the game's releases, newest first. Never fails: when the version list cannot be
// fetched or read it prints "Error fetching version list: {e}" to standard output and returns
// the fallback list "1.20.4", "1.20.1", "1.19.4", "1.18.2", "1.16.5", "1.12.2", "1.8.9". Every
// call returns a list of its own that the caller may change.
std::vector<std::string> get_minecraft_releases(
    const config::Endpoints& endpoints = config::endpoints());

}  // namespace norvane::engine
