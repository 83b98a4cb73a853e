// Small JSON documents the installer reads whole (version manifest, Fabric meta answers,
// Java runtime lists and manifests).
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace norvane::engine {

struct DocumentRequest {
    std::string url;
    std::string what;             // names the document in failures: "the version manifest"
    std::string sha1;             // checked when not empty
    std::uint64_t max_bytes = 0;  // the largest answer accepted (document_limits.h)
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds total_timeout{20};
};

// GETs and parses the document. Throws InstallError "Fetching {what} failed: …" for a
// transport failure (with the net::TransportError nested in it), a status other than 200
// ("{status} - {body}"), a digest mismatch, a body that is not JSON, and a document refused
// before it was read whole (longer than max_bytes, nested too deep).
nlohmann::ordered_json fetch_json_document(const DocumentRequest& document);

}  // namespace norvane::engine
