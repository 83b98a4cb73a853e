// Installing Mojang's Java runtimes into the game folder (layout and planning: runtime.h).
//
// The runtime is built in a staging folder beside its final place: folders, then every file
// (the LZMA form where the manifest offers one: smaller to fetch, checked both as transferred
// and as unpacked), executable bits, then links. Only when all of it is in place is the
// staging folder renamed to the runtime's folder, so a runtime folder is always complete. A
// failed install removes its staging folder; one cut short (crash, kill) leaves only the
// staging folder, which the next install removes before it starts again from the beginning.
//
// Links are symbolic links on POSIX systems. On Windows, where creating them needs rights a
// player rarely has, a link to a file becomes a copy of that file and a link to a folder is
// left out (the runtimes Mojang ships for Windows have none).
#pragma once

#include <filesystem>
#include <string>

#include "config/endpoints.h"
#include "engine/callback.h"
#include "engine/installer.h"

namespace norvane::engine {

// The runtime list's address: {mojang_meta}/v1/products/java-runtime/<id>/all.json.
std::string runtime_list_url(const config::Endpoints& endpoints);

// Whether the Java runtime `runtime` for `system` is installed in `minecraft_directory`.
bool is_runtime_installed(const std::string& runtime,
                          const std::filesystem::path& minecraft_directory,
                          const TargetSystem& system = TargetSystem::current());

// Installs the Java runtime `runtime` (a component name such as "java-runtime-gamma") for
// `options.system` into `minecraft_directory`; a runtime already installed is left in place.
// Reports status, progress and maximum through `callback`. Throws InstallError when the list
// or the manifest cannot be fetched or read, or the runtime is not published for the system;
// UnsafeDocumentError for a manifest that names paths, links or addresses the launcher refuses;
// net::DownloadError naming the file that could not be fetched.
void install_runtime(const std::string& runtime, const std::filesystem::path& minecraft_directory,
                     const CallbackRecord& callback = {},
                     const config::Endpoints& endpoints = config::endpoints(),
                     const InstallOptions& options = {});

}  // namespace norvane::engine
