#include "engine/assets.h"

#include "engine/errors.h"
#include "engine/safe_path.h"

#include <unordered_set>

namespace norvane::engine {
namespace {

bool flag(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

AssetIndex parse_asset_index(const nlohmann::json& doc) {
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_object())
        throw InstallError("Invalid asset index: no \"objects\"");
    AssetIndex index;
    index.is_virtual = flag(doc, "virtual");
    index.map_to_resources = flag(doc, "map_to_resources");
    const auto& objects = doc["objects"];
    index.objects.reserve(objects.size());
    for (const auto& [name, object] : objects.items()) {
        if (!object.is_object() || !object.contains("hash") || !object["hash"].is_string() ||
            !object.contains("size") || !object["size"].is_number_unsigned())
            throw InstallError("Invalid asset index: bad entry \"" + name + "\"");
        std::string hash = object["hash"].get<std::string>();
        if (!is_sha1_hex(hash))
            throw UnsafeDocumentError("Asset hash \"" + hash + "\" of \"" + name +
                                      "\" is refused: it is not a SHA-1");
        index.objects.push_back({name, std::move(hash), object["size"].get<std::uint64_t>()});
    }
    return index;
}

std::vector<FileSpec> plan_asset_objects(const AssetIndex& index, const GameLayout& layout,
                                         const config::Endpoints& endpoints) {
    std::vector<FileSpec> files;
    files.reserve(index.objects.size());
    std::unordered_set<std::string> seen;
    std::string base = endpoints.mojang_resources;
    for (const AssetObject& object : index.objects) {
        if (!seen.insert(object.hash).second)
            continue;
        std::string url = base + "/" + object.hash.substr(0, 2) + "/" + object.hash;
        files.push_back({require_web_url(url, "Asset address"),
                         layout.asset_object_path(object.hash), object.hash, object.size});
    }
    return files;
}

std::vector<AssetCopy> plan_asset_copies(const AssetIndex& index, const std::string& index_id,
                                         const GameLayout& layout) {
    std::vector<AssetCopy> copies;
    if (!index.is_virtual && !index.map_to_resources)
        return copies;
    std::filesystem::path virtual_dir = layout.virtual_assets_dir(index_id);
    for (const AssetObject& object : index.objects) {
        std::filesystem::path relative = safe_relative_path(object.name, "Asset name");
        std::filesystem::path from = layout.asset_object_path(object.hash);
        if (index.is_virtual)
            copies.push_back({from, virtual_dir / relative, object.hash, object.size});
        if (index.map_to_resources)
            copies.push_back({from, layout.resources_dir() / relative, object.hash, object.size});
    }
    return copies;
}

}  // namespace norvane::engine
