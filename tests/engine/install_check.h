// Checks that a game folder holds a version complete and verified, as served by a mirror.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "engine/rules.h"
#include "support/game_mirror.h"
#include "support/runtime_mirror.h"
#include "support/temp_dir.h"

namespace norvane::engine::testing {

// Adds a gtest failure for every file of `id` that is missing or differs from what the mirror
// serves: the profile, the client, the libraries and natives jars for `system`, the logging
// configuration, the asset index and every object, the legacy copies, and the unpacked natives
// (without their META-INF entries). Returns every path checked, relative to the game folder.
std::set<std::string> expect_complete(const std::filesystem::path& game, const std::string& id,
                                      const test::GameMirror& mirror,
                                      const TargetSystem& system = TargetSystem::current());

// Adds a gtest failure unless `folder` holds exactly the served runtime: every file with its
// contents and executable bit, every link with its target, every folder, and nothing else.
void expect_runtime_complete(const std::filesystem::path& folder,
                             const test::RuntimeMirror& runtime);

// Every regular file under the folder, relative to it.
std::set<std::string> files_under(const std::filesystem::path& folder);

// Files at the final paths a version asks for that exist but do not verify: partial or wrong
// files a failed or killed install must never leave.
std::set<std::string> unverified_final_files(const std::filesystem::path& game,
                                             const std::string& id, const test::GameMirror& mirror,
                                             const TargetSystem& system = TargetSystem::current());

// A fresh, empty folder for one test, removed when the object goes.
using TempFolder = test::TempDir;

}  // namespace norvane::engine::testing
