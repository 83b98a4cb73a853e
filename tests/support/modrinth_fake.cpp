#include "support/modrinth_fake.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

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

std::string FakeModrinth::fixture(const std::string& name) {
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace norvane::test
