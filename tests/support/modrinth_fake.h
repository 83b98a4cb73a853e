// A loopback fake of Modrinth: the API under "/api", the file and icon host under "/cdn" and
// the website under "/site", all on one HttpServer.
//
// By default the search answers with the real search document of the fixtures and every
// project's version list with the real Lithium version list. Tests add or replace routes
// through server().
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "support/http_server.h"

namespace norvane::test {

class FakeModrinth {
  public:
    static constexpr const char* kSearchPath = "/api/v2/search";
    static constexpr const char* kProjectPrefix = "/api/v2/project/";

    FakeModrinth();

    HttpServer& server() { return server_; }
    const HttpServer& server() const { return server_; }

    // NORVANE_ENDPOINTS text pointing modrinth_api, modrinth_cdn and modrinth_site here.
    std::string endpoints_json() const;
    // The address of a path on the fake file host.
    std::string cdn_url(const std::string& path) const { return server_.url("/cdn" + path); }

    // Serves the version list of `project` for `game_version` in Modrinth's shape (the first
    // two records of the real Lithium list, for that game version and Fabric) whose first
    // version has one primary file, `filename`, on the file host: its public address, size,
    // sha512 and sha1 match `bytes`. Returns the list as served.
    nlohmann::ordered_json serve_project_file(const std::string& project,
                                              const std::string& game_version,
                                              const std::string& filename,
                                              const std::string& bytes);

    // The bytes of a fixture file (path below tests/fixtures).
    static std::string fixture(const std::string& name);

  private:
    HttpServer server_;
};

}  // namespace norvane::test
