// What installing a version means in files: the client, the libraries that apply on the
// target system, the natives jars to unpack, the logging configuration and the asset index.
// Pure planning, no network: the installer fetches what the plan lists.
//
// Natives. Old profiles (up to 1.18) name, per library, a "natives" classifier for each system
// ("natives-windows-${arch}" with ${arch} = 32 or 64); that classifier jar is fetched and
// unpacked into versions/<id>/natives, minus the "extract.exclude" prefixes, and the game finds
// it through -Djava.library.path. New profiles (1.19 on) list the natives as plain libraries
// "<name>:natives-<os>[-<arch>]" guarded by an os rule; they are fetched like any library and
// go on the class path, and LWJGL unpacks what it needs at run time into the natives folder
// (-Dorg.lwjgl.system.SharedLibraryExtractPath). Rules only name the os, so every variant of
// that os is fetched (natives-windows, -windows-x86 and -windows-arm64 on Windows), as the
// game's own launcher does. The natives folder is created for every version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/endpoints.h"
#include "engine/layout.h"
#include "engine/profile.h"
#include "engine/rules.h"

namespace norvane::engine {

// One file to have in place: fetched from `url` unless already present with this digest and
// size. An empty sha1 means none is known; then the size (when known) is checked.
struct FileSpec {
    std::string url;
    std::filesystem::path path;
    std::string sha1;
    std::optional<std::uint64_t> size;
    // Documents read whole once in place (the asset index): the most bytes accepted.
    std::optional<std::uint64_t> max_size;
};

// A natives jar (under libraries/) to unpack into the version's natives folder.
struct NativesJar {
    std::filesystem::path jar;
    std::vector<std::string> exclude;
};

struct VersionFiles {
    std::vector<FileSpec> downloads;  // client jar, libraries, natives jars, logging config
    std::vector<NativesJar> natives;
};

// Whether a library is used on `system` (its rules).
bool library_applies(const Library& library, const TargetSystem& system);

// The natives classifier a library names for `system`, ${arch} replaced; nothing when the
// library has no natives for that os.
std::optional<std::string> natives_classifier(const Library& library, const TargetSystem& system);

// Where a library's main file lives under libraries/, and where it comes from; nothing when
// the library has downloads but no artifact (natives-only entries) or an empty URL.
std::optional<FileSpec> library_artifact(const Library& library, const GameLayout& layout,
                                         const config::Endpoints& endpoints);

// The client jar a profile runs: versions/<jar>/<jar>.jar for a profile that names another
// version's jar (merged loader profiles), else the version's own. Throws UnsafeDocumentError
// for a "jar" that is not a plain folder name.
std::filesystem::path client_jar_path(const VersionProfile& profile, const std::string& version_id,
                                      const GameLayout& layout);

// The files of `version_id` (the folder name, already checked) besides the profile and the
// assets. Every path is checked to stay inside the game folder and every URL to be http(s),
// after mapping public hosts onto `endpoints` (UnsafeDocumentError otherwise). Entries with
// the same path are listed once.
VersionFiles plan_version_files(const VersionProfile& profile, const std::string& version_id,
                                const GameLayout& layout, const TargetSystem& system,
                                const config::Endpoints& endpoints);

// The asset index id of a profile: assetIndex.id, else "assets", else "legacy".
std::string asset_index_id(const VersionProfile& profile);

// The asset index file, at most kMaxAssetIndex bytes; nothing for profiles without an
// assetIndex.
std::optional<FileSpec> plan_asset_index(const VersionProfile& profile, const GameLayout& layout,
                                         const config::Endpoints& endpoints);

}  // namespace norvane::engine
