// A game folder of its own for one test, removed afterwards, with helpers to put profiles in.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/safe_path.h"
#include "support/temp_dir.h"

namespace norvane::engine::testing {

class GameFolder : public test::TempDir {
  public:
    GameFolder() : TempDir("norvane-game") {}

    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::path file = path() / utf8_path(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // Puts a fixture file (relative to tests/fixtures) in as the profile of `id`.
    void install_profile(const std::string& id, const std::string& fixture) const {
        std::filesystem::path to = path() / "versions" / utf8_path(id) / utf8_path(id + ".json");
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(utf8_path(std::string(NORVANE_FIXTURES_DIR) + "/" + fixture),
                                   to);
    }
};

}  // namespace norvane::engine::testing
