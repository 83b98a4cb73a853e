#include "support/modrinth_fake.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "net/hash.h"

namespace norvane::test {

FakeModrinth::FakeModrinth() {
    std::string search = fixture("modrinth/v2_search.xaero.json");
    std::string versions = fixture("modrinth/v2_project_lithium_version.json");
    server_.route("GET", kSearchPath,
                  [search](const HttpRequest&) { return HttpResponse::json(200, search); });
    server_.route_prefix("GET", kProjectPrefix, [versions](const HttpRequest&) {
        return HttpResponse::json(200, versions);
    });
}

std::string FakeModrinth::endpoints_json() const {
    return nlohmann::json{{"modrinth_api", server_.url("/api")},
                          {"modrinth_cdn", server_.url("/cdn")},
                          {"modrinth_site", server_.url("/site")}}
        .dump();
}

nlohmann::ordered_json FakeModrinth::serve_project_file(const std::string& project,
                                                        const std::string& game_version,
                                                        const std::string& filename,
                                                        const std::string& bytes) {
    auto lithium =
        nlohmann::ordered_json::parse(fixture("modrinth/v2_project_lithium_version.json"));
    nlohmann::ordered_json versions = nlohmann::ordered_json::array({lithium.at(0), lithium.at(1)});
    for (auto& version : versions) {
        version["game_versions"] = {game_version};
        version["loaders"] = {"fabric"};
    }
    auto& first = versions[0];
    std::string file_path = "/data/" + first["project_id"].get<std::string>() + "/versions/" +
                            first["id"].get<std::string>() + "/" + filename;
    nlohmann::ordered_json file = first["files"][0];
    file["hashes"] = {{"sha512", net::sha512_hex(bytes)}, {"sha1", net::sha1_hex(bytes)}};
    file["url"] = "https://cdn.modrinth.com" + file_path;
    file["filename"] = filename;
    file["primary"] = true;
    file["size"] = bytes.size();
    first["files"] = nlohmann::ordered_json::array({file});
    std::string list = versions.dump();
    server_.route("GET", std::string(kProjectPrefix) + project + "/version",
                  [list](const HttpRequest&) { return HttpResponse::json(200, list); });
    server_.route("GET", "/cdn" + file_path, [bytes](const HttpRequest&) {
        return HttpResponse::text(200, bytes, "application/java-archive");
    });
    return versions;
}

std::string FakeModrinth::fixture(const std::string& name) {
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace norvane::test
