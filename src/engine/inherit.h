// Profiles that build on another one. A loader profile (Fabric's, for instance) names its
// parent in "inheritsFrom" and lists only what it adds: its libraries, its main class, a few
// arguments. Before it can be installed or started it is merged onto its parent:
//
//   libraries   the child's first, then the parent's; for one library (group, artifact and
//               classifier: natives jars of a library are libraries of their own) the child's
//               entry wins and the parent's is dropped
//   arguments   "game" and "jvm" lists: the parent's, then the child's appended
//   jar         the version whose client jar runs: the child's "jar", else the parent's, else
//               the parent's id (a loader profile has no client of its own)
//   the rest    every other member of the child replaces the parent's (id, mainClass, type,
//               minecraftArguments, ...); members only the parent has are kept
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/layout.h"
#include "engine/profile.h"

namespace norvane::engine {

// The child document merged onto its (already merged) parent document. The result has no
// "inheritsFrom".
nlohmann::ordered_json merge_profile_documents(const nlohmann::ordered_json& child,
                                               const nlohmann::ordered_json& parent);

// The installed profile of `version_id` with every ancestor merged in. Throws InstallError
// "Version {id} is not installed" when a profile of the chain is missing, InstallError for a
// chain that loops or is deeper than 8, UnsafeDocumentError for a parent id that is not a
// plain folder name.
VersionProfile load_version_profile(const GameLayout& layout, const std::string& version_id);

}  // namespace norvane::engine
