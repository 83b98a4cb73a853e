// A loopback fake of Modrinth: the API under "/api", the file and icon host under "/cdn" and
// the website under "/site", all on one HttpServer.
//
// By default the search answers with the real search document of the fixtures and every
// project's version list with the real Lithium version list. Tests add or replace routes
// through server().
//
// A catalogue of projects and versions added by the tests (add_project, add_version) answers
// as Modrinth's v2 API does: GET /v2/project/{id|slug} (the project record),
// GET /v2/project/{id|slug}/version (its versions, newest first, filtered by the loaders and
// game_versions parameters), GET /v2/version/{id}, POST /v2/version_files and
// POST /v2/version_files/update (objects keyed by digest; unknown digests left out). Version
// records are the real Lithium records with the test's ids, names, dates, files and
// dependencies; their files are served by the file host.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "support/http_server.h"

namespace norvane::test {

class FakeModrinth {
  public:
    static constexpr const char* kSearchPath = "/api/v2/search";
    static constexpr const char* kProjectPrefix = "/api/v2/project/";
    static constexpr const char* kVersionPrefix = "/api/v2/version/";
    static constexpr const char* kVersionFilesPath = "/api/v2/version_files";
    static constexpr const char* kVersionFilesUpdatePath = "/api/v2/version_files/update";

    struct Project {
        std::string id;
        std::string slug;
        std::string title;
        std::string project_type = "mod";
    };
    struct Version {
        std::string id;
        std::string project_id;
        std::string name;
        std::string version_number = "1.0.0";
        std::string date_published = "2024-01-01T00:00:00.000000Z";
        std::string game_version = "1.20.1";
        std::string loader = "fabric";
        std::string filename;
        std::string bytes;  // the file's content
        // Made with ordered_json::array({...}): a brace list of one document is that document
        // itself with one compiler and an array of it with the other.
        nlohmann::ordered_json dependencies = nlohmann::ordered_json::array();
    };

    FakeModrinth();
    ~FakeModrinth();

    // Catalogue entries. add_version returns the record as served.
    void add_project(const Project& project);
    nlohmann::ordered_json add_version(const Version& version);
    // A dependency object in Modrinth's shape; empty texts are null.
    static nlohmann::ordered_json dependency(const std::string& type, const std::string& project_id,
                                             const std::string& version_id = {},
                                             const std::string& file_name = {});
    // The path of a catalogue file on the file host ("/cdn/data/...").
    std::string file_path(const std::string& version_id) const;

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
    struct Catalogue;
    std::shared_ptr<Catalogue> catalogue_;
    HttpServer server_;
};

}  // namespace norvane::test
