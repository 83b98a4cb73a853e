// Mojang's Java runtimes: which one a version asks for, where it lives in the game folder and
// what installing it means in files. Pure planning, no network (the installer is
// runtime_installer.h).
//
// The runtime list ({mojang_meta}/v1/products/java-runtime/<id>/all.json) names, per platform
// ("linux", "windows-x64", "mac-os-arm64", ...) and component ("java-runtime-gamma",
// "jre-legacy", ...), the address of a file manifest. The manifest lists every entry of the
// runtime folder: directories, files (raw download, often also an LZMA-compressed one, and an
// executable bit) and links (a target relative to the link's folder).
//
// Layout: runtime/<component>/<platform>/<component>/ holds an installed runtime; it appears
// only when complete (the installer builds it beside, in .<component>.installing, and renames
// it into place). Its Java executable is bin/java, bin/javaw.exe on Windows (no console window)
// and jre.bundle/Contents/Home/bin/java on macOS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/endpoints.h"
#include "engine/layout.h"
#include "engine/rules.h"

namespace norvane::engine {

// The platform key of the runtime list for a system; nothing for systems Mojang ships no
// runtimes for (Linux on ARM, for instance).
std::optional<std::string> runtime_platform(const TargetSystem& system);

// runtime/<component>/<platform>/<component>. Throws UnsafeDocumentError for a component name
// that is not a plain folder name.
std::filesystem::path runtime_dir(const GameLayout& layout, const std::string& component,
                                  const std::string& platform);

// The folder an install is built in before it is renamed to runtime_dir().
std::filesystem::path runtime_staging_dir(const GameLayout& layout, const std::string& component,
                                          const std::string& platform);

// The Java executable inside a runtime folder for the system.
std::filesystem::path runtime_executable(const std::filesystem::path& runtime_folder,
                                         const TargetSystem& system);

// The runtime the installed profile of `version` names (javaVersion.component, parents merged
// in); nothing when it names none or an empty one. Throws InstallError when the version is not
// installed or its profile cannot be read.
std::optional<std::string> get_required_runtime(const std::string& version,
                                                const std::filesystem::path& minecraft_directory);

// Where the Java executable of `runtime` is (or would be, once installed) in the game folder;
// nothing when there are no runtimes for the system. Throws UnsafeDocumentError for a runtime
// name that is not a plain folder name.
std::optional<std::filesystem::path> get_runtime_executable_path(
    const std::string& runtime, const std::filesystem::path& minecraft_directory,
    const TargetSystem& system = TargetSystem::current());

// The manifest of one runtime as the runtime list names it (its first entry).
struct RuntimeManifestRef {
    std::string url;  // mapped onto the endpoints, checked to be http(s)
    std::string sha1;
    std::optional<std::uint64_t> size;
    std::string version;  // e.g. "17.0.15"
};

// Throws InstallError "Java runtime {component} is not available for {platform}" when the
// list has no entry, InstallError for a list of another shape.
RuntimeManifestRef find_runtime_manifest(const nlohmann::ordered_json& runtime_list,
                                         const std::string& platform, const std::string& component,
                                         const config::Endpoints& endpoints);

struct RuntimeFile {
    std::filesystem::path path;  // absolute, inside the runtime folder
    std::string url;             // raw form
    std::string sha1;
    std::optional<std::uint64_t> size;
    std::string lzma_url;  // empty: no compressed form offered
    std::string lzma_sha1;
    std::optional<std::uint64_t> lzma_size;
    bool executable = false;
};

struct RuntimeLink {
    std::filesystem::path path;      // absolute, inside the runtime folder
    std::string target;              // as the manifest writes it, relative to the link's folder
    std::filesystem::path resolved;  // absolute path the target names, inside the folder
};

struct RuntimePlan {
    std::vector<std::filesystem::path> directories;  // absolute
    std::vector<RuntimeFile> files;
    std::vector<RuntimeLink> links;
};

// The entries of a file manifest under `root`. Every name must be a safe relative path and
// every link target must stay inside `root`: relative, never climbing above the root, and not
// passing through another link of the manifest (whose own ".." would be taken from wherever
// that link points). Addresses are mapped onto `endpoints` and must be http(s). Throws
// UnsafeDocumentError for a refused name, target or address, InstallError for a manifest of
// another shape.
RuntimePlan plan_runtime_files(const nlohmann::ordered_json& manifest,
                               const std::filesystem::path& root,
                               const config::Endpoints& endpoints);

// The runtime's files in their final form, once every file is written. An executable file
// gets the execute permission (nothing to do on Windows). A link becomes a symbolic link; on
// Windows, where making one takes a privilege players do not have, it becomes a copy of the
// file it names (a link to a folder or to nothing is left out). Throws
// std::filesystem::filesystem_error.
void mark_runtime_executable(const std::filesystem::path& file);
void place_runtime_link(const RuntimeLink& link);

}  // namespace norvane::engine
