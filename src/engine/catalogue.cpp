#include "engine/catalogue.h"

#include "engine/document_limits.h"
#include "engine/documents.h"

namespace norvane::engine {

nlohmann::ordered_json fetch_version_manifest(const config::Endpoints& endpoints) {
    DocumentRequest document;
    document.url = endpoints.mojang_meta + "/mc/game/version_manifest_v2.json";
    document.what = "the version manifest";
    document.max_bytes = kMaxVersionManifest;
    return fetch_json_document(document);
}

std::vector<VersionRecord> get_version_list(const config::Endpoints& endpoints) {
    return parse_version_manifest(fetch_version_manifest(endpoints));
}

}  // namespace norvane::engine
