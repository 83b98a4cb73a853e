// The game's version list, from Mojang's version manifest (v2) at
// {mojang_meta}/mc/game/version_manifest_v2.json.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "config/endpoints.h"
#include "engine/versions.h"

namespace norvane::engine {

// The manifest document. Throws InstallError for a transport failure, a status other than
// 200 ("Fetching the version manifest failed: {status} - {body}") or a body that is not JSON.
nlohmann::ordered_json fetch_version_manifest(
    const config::Endpoints& endpoints = config::endpoints());

// Every published version, newest first (the manifest's order). Throws like
// fetch_version_manifest and parse_version_manifest.
std::vector<VersionRecord> get_version_list(
    const config::Endpoints& endpoints = config::endpoints());

}  // namespace norvane::engine
