// A game folder of its own for one test, removed afterwards, with helpers to put profiles in.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/safe_path.h"

namespace norvane::engine::testing {

class GameFolder {
  public:
    GameFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("norvane-game-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~GameFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::path file = path_ / utf8_path(relative);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // Puts a fixture file (relative to tests/fixtures) in as the profile of `id`.
    void install_profile(const std::string& id, const std::string& fixture) const {
        std::filesystem::path to = path_ / "versions" / utf8_path(id) / utf8_path(id + ".json");
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(utf8_path(std::string(NORVANE_FIXTURES_DIR) + "/" + fixture),
                                   to);
    }

  private:
    std::filesystem::path path_;
};

}  // namespace norvane::engine::testing
