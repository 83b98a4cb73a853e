// The required dependencies of a mod version: after the mod's own file is installed, every
// "required" dependency that is not installed yet is fetched, verified and written into the
// mods folder, and so on for theirs; installed "incompatible" ones are reported.
//
// How a dependency is resolved:
//   version_id given     GET /v2/version/{id}, taken as it is;
//   project_id alone     the newest version of the project for Fabric and the game release
//                        (the project's version list, first record);
//   file_name alone      not on Modrinth: skipped with a log line;
//   "optional", "embedded" and unknown types are not fetched.
// A dependency counts as installed when a file of the mods folder is mapped by Modrinth to its
// project (one POST /v2/version_files for the whole pass), or a file of its exact name is
// there. Every project and version is fetched at most once, so cycles end; the pass is bounded
// in breadth and depth. Requests run one at a time, on the caller's thread (never the UI
// thread). A dependency that fails is reported and the pass goes on; nothing is undone.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/installed_files.h"
#include "content/modrinth_client.h"

namespace norvane::content {

// Most dependencies fetched for one install, and the deepest chain followed.
inline constexpr int kMaxDependencies = 64;
inline constexpr int kMaxDependencyDepth = 8;

struct DependencyPass {
    std::filesystem::path mods_folder;
    // The files of the mods folder that count as installed mods (the chosen one included).
    std::vector<std::string> installed_names;
    std::string game_version;
    // The chosen mod's project title, for the log lines.
    std::string mod_title;
    config::Endpoints endpoints;
    // Digests of the installed files; a cache of the caller's, or a fresh one.
    DigestCache* digests = nullptr;
    // Receives each log line as it happens (any thread).
    std::function<void(const std::string&)> log;
};

struct DependencyReport {
    struct Missing {
        std::string name;    // the dependency's title, slug or id
        std::string reason;  // why it is not installed
    };
    std::vector<std::string> installed;     // files written, in order
    std::vector<Missing> missing;           // required, but not installed
    std::vector<std::string> incompatible;  // installed files the mods are incompatible with

    // True when the version named a required or incompatible dependency, so the pass looked
    // at the installed mods.
    bool checked = false;
};

// True when the version names a required or incompatible dependency (only then does the pass
// make requests).
bool names_dependencies(const Json& version);

// Installs the required dependencies of the chosen version (and theirs) as described above.
// Log lines: "[System] Installed required dependency {title or slug}: {filename}" for each file
// written; "[Modrinth Error] ..." for each missing one; "[System Warning] ..." for each
// incompatible installed file; "[System] Skipped required dependency ..." for a file name
// alone. Never throws for a dependency; only the log callback's own failures pass.
DependencyReport install_required_dependencies(const Json& chosen_version,
                                               const DependencyPass& pass);

}  // namespace norvane::content
