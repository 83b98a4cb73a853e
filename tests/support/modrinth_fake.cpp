#include "support/modrinth_fake.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "net/hash.h"
#include "net/url.h"

namespace norvane::test {

using Json = nlohmann::ordered_json;

namespace {

// Fixed 404 body used for any project or version id the catalogue does not hold.
HttpResponse not_found() {
    return HttpResponse::json(
        404, R"({"error":"not_found","description":"the requested route does not exist"})");
}

// 400 answer whose description carries the reason given by the caller.
HttpResponse bad_request(const std::string& what) {
    return HttpResponse::json(400, Json{{"error", "invalid_input"}, {"description", what}}.dump());
}

// The texts of a JSON list, as a query parameter or a body member holds them; none when the
// list is absent.
std::optional<std::vector<std::string>> text_list(const Json& list) {
    // A value that is not an array, including the discarded value from a failed non-throwing
    // parse, counts as absent, so the caller applies no filter.
    if (!list.is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    // Non-string items are dropped, so a non-empty list can become an empty vector, and an empty
    // filter matches nothing.
    for (const Json& item : list) {
        if (item.is_string())
            texts.push_back(item.get<std::string>());
    }
    return texts;
}

// Reads a query parameter whose value is a JSON list, such as loaders=["fabric"]; the first
// parameter with the name wins, and malformed JSON behaves as if the parameter were missing.
std::optional<std::vector<std::string>> query_list(const HttpRequest& request,
                                                   const std::string& name) {
    for (const auto& [key, value] : net::parse_query(request.query)) {
        if (key == name)
            return text_list(Json::parse(value, nullptr, false));
    }
    return std::nullopt;
}

// True when no filter is given (nullopt); otherwise true only if some wanted text equals some
// element of values, so an empty wanted list always yields false.
bool shares_one(const Json& values, const std::optional<std::vector<std::string>>& wanted) {
    if (!wanted)
        return true;
    for (const std::string& w : *wanted) {
        for (const Json& v : values) {
            if (v == w)
                return true;
        }
    }
    return false;
}

}  // namespace

// The tests' projects and versions; handlers run on the server's threads.
struct FakeModrinth::Catalogue {
    // Guards both vectors; handlers run on server threads while tests add entries from their own
    // thread.
    std::mutex mutex;
    std::vector<Json> projects;
    std::vector<Json> versions;  // in the order added

    // Linear search matching either field; with duplicate ids or slugs the earliest added record
    // wins.
    const Json* project(const std::string& id_or_slug) const {
        for (const Json& p : projects) {
            if (p["id"] == id_or_slug || p["slug"] == id_or_slug)
                return &p;
        }
        return nullptr;
    }
    const Json* version(const std::string& id) const {
        for (const Json& v : versions) {
            if (v["id"] == id)
                return &v;
        }
        return nullptr;
    }
    // Looks up a file digest under the given hash key, such as "sha1"; files lacking that key
    // compare against the empty string.
    const Json* version_with_file(const std::string& algorithm, const std::string& digest) const {
        for (const Json& v : versions) {
            for (const Json& file : v["files"]) {
                if (file["hashes"].value(algorithm, "") == digest)
                    return &v;
            }
        }
        return nullptr;
    }
    // The project's versions for the filters, newest first.
    Json versions_of(const std::string& project_id,
                     const std::optional<std::vector<std::string>>& loaders,
                     const std::optional<std::vector<std::string>>& game_versions) const {
        // Keeps the project's versions that pass both filters, then sorts them newest first.
        Json list = Json::array();
        for (const Json& v : versions) {
            if (v["project_id"] == project_id && shares_one(v["loaders"], loaders) &&
                shares_one(v["game_versions"], game_versions)) {
                list.push_back(v);
            }
        }
        // Compares the timestamps as text, which orders them correctly only while every timestamp
        // has the same fixed-width form; stable_sort keeps equal timestamps in the order they were
        // added.
        std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
            return a["date_published"].get<std::string>() > b["date_published"].get<std::string>();
        });
        return list;
    }

    // Strips the project prefix and percent-decodes the rest; for example
    // ".../project/sodium/version" gives rest "sodium" with version_list set, so the lookup
    // accepts either an id or a slug.
    HttpResponse project_route(const HttpRequest& request, const std::string& lithium) {
        std::string rest =
            net::percent_decode(request.path.substr(std::strlen(kProjectPrefix)), false);
        const bool version_list = rest.ends_with("/version");
        if (version_list)
            rest.erase(rest.size() - std::strlen("/version"));
        std::lock_guard lock(mutex);
        const Json* p = project(rest);
        // A version-list request for an unknown project still returns 200 with the fixture list
        // passed in, while a plain project request for one returns 404.
        if (version_list) {
            if (p == nullptr)
                return HttpResponse::json(200, lithium);  // any other project: Lithium's list
            return HttpResponse::json(200, versions_of((*p)["id"], query_list(request, "loaders"),
                                                       query_list(request, "game_versions"))
                                               .dump());
        }
        return p == nullptr ? not_found() : HttpResponse::json(200, p->dump());
    }

    HttpResponse version_route(const HttpRequest& request) {
        // The id is whatever follows the prefix, decoded; an id the catalogue does not hold gets
        // 404.
        const std::string id =
            net::percent_decode(request.path.substr(std::strlen(kVersionPrefix)), false);
        std::lock_guard lock(mutex);
        const Json* v = version(id);
        return v == nullptr ? not_found() : HttpResponse::json(200, v->dump());
    }

    // POST /v2/version_files and, with newest, POST /v2/version_files/update.
    HttpResponse files_route(const HttpRequest& request, bool newest) {
        // A body that fails to parse becomes a discarded value, which is not an object, so it is
        // answered with 400 instead of throwing.
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("hashes") || !body["hashes"].is_array())
            return bad_request("body must be an object with a list of hashes");
        // The algorithm defaults to sha1. A loaders or game_versions member that is not a list
        // acts as no filter, just as a missing one does.
        const std::string algorithm = body.value("algorithm", "sha1");
        const auto loaders = body.contains("loaders") ? text_list(body["loaders"]) : std::nullopt;
        const auto game_versions =
            body.contains("game_versions") ? text_list(body["game_versions"]) : std::nullopt;
        std::lock_guard lock(mutex);
        Json answer = Json::object();
        // Non-string entries and unknown digests are skipped; a repeated digest writes the same
        // key again.
        for (const Json& hash : body["hashes"]) {
            if (!hash.is_string())
                continue;
            const Json* v = version_with_file(algorithm, hash.get<std::string>());
            if (v == nullptr)
                continue;
            if (!newest) {
                answer[hash.get<std::string>()] = *v;
                continue;
            }
            // In update mode the answer is the newest version of the file's project that passes
            // the filters, which may differ from the version holding the file; when no version
            // passes, the digest is left out.
            Json candidates = versions_of((*v)["project_id"], loaders, game_versions);
            if (!candidates.empty())
                answer[hash.get<std::string>()] = candidates.front();
        }
        return HttpResponse::json(200, answer.dump());
    }
};

// Both fixtures are read once here and captured by value, so later fixture reads do not affect
// these routes; a missing fixture throws from the constructor.
FakeModrinth::FakeModrinth() : catalogue_(std::make_shared<Catalogue>()) {
    std::string search = fixture("modrinth/v2_search.xaero.json");
    std::string versions = fixture("modrinth/v2_project_lithium_version.json");
    server_.route("GET", kSearchPath,
                  [search](const HttpRequest&) { return HttpResponse::json(200, search); });
    // Each handler holds its own copy of the shared pointer, so the catalogue stays alive for as
    // long as the server keeps the handler.
    auto catalogue = catalogue_;
    server_.route_prefix("GET", kProjectPrefix, [catalogue, versions](const HttpRequest& r) {
        return catalogue->project_route(r, versions);
    });
    server_.route_prefix("GET", kVersionPrefix,
                         [catalogue](const HttpRequest& r) { return catalogue->version_route(r); });
    server_.route("POST", kVersionFilesPath,
                  [catalogue](const HttpRequest& r) { return catalogue->files_route(r, false); });
    server_.route("POST", kVersionFilesUpdatePath,
                  [catalogue](const HttpRequest& r) { return catalogue->files_route(r, true); });
}

FakeModrinth::~FakeModrinth() = default;

// Fills the fields with fixed values; add_version later appends to the empty versions,
// game_versions and loaders lists.
void FakeModrinth::add_project(const Project& project) {
    Json record = {{"id", project.id},
                   {"slug", project.slug},
                   {"project_type", project.project_type},
                   {"team", "team" + project.id},
                   {"title", project.title},
                   {"description", project.title + " for tests"},
                   {"categories", Json::array({"utility"})},
                   {"client_side", "required"},
                   {"server_side", "optional"},
                   {"downloads", 1000},
                   {"icon_url", nullptr},
                   {"versions", Json::array()},
                   {"game_versions", Json::array()},
                   {"loaders", Json::array()}};
    std::lock_guard lock(catalogue_->mutex);
    catalogue_->projects.push_back(std::move(record));
}

// Rebuilds the file-host path from the first file's public address; for version "v1" of project
// "p1" with file "a.jar" it gives "/cdn/data/p1/versions/v1/a.jar". Throws if the version is
// unknown.
std::string FakeModrinth::file_path(const std::string& version_id) const {
    std::lock_guard lock(catalogue_->mutex);
    const Json* v = catalogue_->version(version_id);
    if (v == nullptr)
        throw std::runtime_error("no version " + version_id);
    const std::string url = (*v)["files"][0]["url"];
    return "/cdn" + url.substr(std::strlen("https://cdn.modrinth.com"));
}

// Parsed from the fixture's first record once per process; every call copies this template.
Json FakeModrinth::add_version(const Version& version) {
    static const Json lithium =
        Json::parse(fixture("modrinth/v2_project_lithium_version.json")).at(0);
    Json record = lithium;
    record["game_versions"] = {version.game_version};
    record["loaders"] = {version.loader};
    record["id"] = version.id;
    record["project_id"] = version.project_id;
    record["name"] = version.name;
    record["version_number"] = version.version_number;
    record["changelog"] = "Changes of " + version.name;
    record["date_published"] = version.date_published;
    // The path mirrors the one file_path reverses, so the public address and the "/cdn" route
    // below stay in step.
    const std::string path =
        "/data/" + version.project_id + "/versions/" + version.id + "/" + version.filename;
    // Takes the template's first file as a shape, then replaces the whole files array with this
    // single file, so any other template files are dropped.
    Json file = record["files"][0];
    file["hashes"] = {{"sha512", net::sha512_hex(version.bytes)},
                      {"sha1", net::sha1_hex(version.bytes)}};
    file["url"] = "https://cdn.modrinth.com" + path;
    file["filename"] = version.filename;
    file["primary"] = true;
    file["size"] = version.bytes.size();
    record["files"] = Json::array({file});
    record["dependencies"] = version.dependencies;
    // The route is registered before the catalogue lock is taken, so the server is not called
    // while the mutex is held.
    server_.route("GET", "/cdn" + path, [bytes = version.bytes](const HttpRequest&) {
        return HttpResponse::text(200, bytes, "application/java-archive");
    });
    std::lock_guard lock(catalogue_->mutex);
    // Updates every project with this id, adding the game version and loader only if they are not
    // listed yet; a version whose project was never added is still stored and is still listed by
    // versions_of.
    for (Json& p : catalogue_->projects) {
        if (p["id"] == version.project_id) {
            p["versions"].push_back(version.id);
            for (const auto& [key, value] : {std::pair{"game_versions", version.game_version},
                                             std::pair{"loaders", version.loader}}) {
                if (std::find(p[key].begin(), p[key].end(), value) == p[key].end())
                    p[key].push_back(value);
            }
        }
    }
    catalogue_->versions.push_back(record);
    return record;
}

Json FakeModrinth::dependency(const std::string& type, const std::string& project_id,
                              const std::string& version_id, const std::string& file_name) {
    // Empty texts become JSON null; for example dependency("required", "P1") gives null version_id
    // and file_name.
    auto text_or_null = [](const std::string& text) { return text.empty() ? Json() : Json(text); };
    return {{"version_id", text_or_null(version_id)},
            {"project_id", text_or_null(project_id)},
            {"file_name", text_or_null(file_name)},
            {"dependency_type", type}};
}

// Uses unordered json, so the three keys are written in sorted order whatever their order here.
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
    // Reads the fixture on every call, and at() throws if it holds fewer than two records.
    auto lithium =
        nlohmann::ordered_json::parse(fixture("modrinth/v2_project_lithium_version.json"));
    nlohmann::ordered_json versions = nlohmann::ordered_json::array({lithium.at(0), lithium.at(1)});
    for (auto& version : versions) {
        version["game_versions"] = {game_version};
        version["loaders"] = {"fabric"};
    }
    // The file path uses the fixture's own project_id and id, not the project argument, which only
    // names the version-list route.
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
    // The fixtures folder comes from the NORVANE_FIXTURES_DIR build definition; the file is read
    // in binary mode, so bytes come back unchanged.
    std::ifstream in(std::string(NORVANE_FIXTURES_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace norvane::test
