// Asset indexes ("assets/indexes/<id>.json"): the game's sounds, languages and textures,
// stored by content hash, and the two old layouts that also want them under their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/endpoints.h"
#include "engine/layout.h"
#include "engine/plan.h"

namespace norvane::engine {

struct AssetObject {
    std::string name;  // e.g. "minecraft/sounds/ambient/cave/cave1.ogg"
    std::string hash;  // SHA-1, 40 lower-case hex digits
    std::uint64_t size = 0;
};

struct AssetIndex {
    std::vector<AssetObject> objects;  // sorted by name
    bool is_virtual = false;           // "virtual": copies under assets/virtual/<index id>
    bool map_to_resources = false;     // "map_to_resources": copies under <game>/resources
};

// Reads an index document. Throws InstallError when it is not an index, UnsafeDocumentError
// when a hash is not 40 lower-case hex digits (hashes become file names).
AssetIndex parse_asset_index(const nlohmann::json& document);

// One fetch a hash: assets/objects/<2 hex>/<hash> from the resources host.
std::vector<FileSpec> plan_asset_objects(const AssetIndex& index, const GameLayout& layout,
                                         const config::Endpoints& endpoints);

// A copy of an object under its name, for the old layouts.
struct AssetCopy {
    std::filesystem::path from;  // the object
    std::filesystem::path to;
    std::string sha1;
    std::uint64_t size = 0;
};

// The copies a virtual or map_to_resources index asks for (none otherwise). Names are checked
// with safe_relative_path (UnsafeDocumentError).
std::vector<AssetCopy> plan_asset_copies(const AssetIndex& index, const std::string& index_id,
                                         const GameLayout& layout);

}  // namespace norvane::engine
