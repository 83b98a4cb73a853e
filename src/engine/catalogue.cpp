#include "engine/catalogue.h"

#include "engine/errors.h"
#include "net/http.h"

namespace norvane::engine {

nlohmann::ordered_json fetch_version_manifest(const config::Endpoints& endpoints) {
    net::Request request;
    request.url = endpoints.mojang_meta + "/mc/game/version_manifest_v2.json";
    request.connect_timeout = std::chrono::seconds(10);
    request.total_timeout = std::chrono::seconds(20);
    net::Response response;
    try {
        response = net::request(request);
    } catch (const std::exception& e) {
        throw InstallError(std::string("Fetching the version manifest failed: ") + e.what());
    }
    if (response.status != 200) {
        throw InstallError("Fetching the version manifest failed: " +
                           std::to_string(response.status) + " - " + response.body);
    }
    try {
        return nlohmann::ordered_json::parse(response.body);
    } catch (const nlohmann::json::exception& e) {
        throw InstallError(std::string("The version manifest is not valid JSON: ") + e.what());
    }
}

std::vector<VersionRecord> get_version_list(const config::Endpoints& endpoints) {
    return parse_version_manifest(fetch_version_manifest(endpoints));
}

}  // namespace norvane::engine
