// A loopback mirror of Mojang's game services (version manifest, profiles, client jars,
// libraries, asset indexes and objects, logging configurations), built from the real
// documents in tests/fixtures.
//
// The served documents are the real ones with synthetic file contents: every file a profile
// or an asset index names is replaced by small deterministic bytes (natives classifiers by
// real zip archives holding a library and a META-INF/ entry), and every SHA-1 and size is
// rewritten to match, up to the profile's own SHA-1 in the manifest. The object counts and the
// sharing of objects between names stay as they are. Addresses in the documents point at the
// mirror (or, with public_urls, stay public and reach the mirror through its endpoints).
//
// Every service has its own route, so faults can be set per service.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/endpoints.h"
#include "support/http_server.h"

namespace norvane::test {

struct GameMirrorOptions {
    // Fixture profiles to serve (tests/fixtures/mojang/versions/<id>.json). The manifest lists
    // every version of the real one; only these resolve.
    std::vector<std::string> versions = {"1.20.1", "1.12.2", "1.8.9", "1.7.10", "1.6.4"};
    // Size of the synthetic content of a file whose real size is `real_size`; by default 16 to
    // 527 bytes, derived from the name.
    std::function<std::uint64_t(std::string_view name, std::uint64_t real_size)> file_size;
    // Changes a real profile before its files are replaced (extra or hostile entries).
    std::function<void(const std::string& id, nlohmann::ordered_json& profile)> edit_profile;
    // Changes a profile after its files were replaced, just before it is served (names and
    // addresses the mirror itself could not serve).
    std::function<void(const std::string& id, nlohmann::ordered_json& profile)> edit_served_profile;
    // Real bytes for some public addresses (a client jar that really runs, for instance),
    // served in place of synthetic contents.
    std::map<std::string, std::string> contents;
    // Keep the public addresses in served documents (the client maps them via endpoints()).
    bool public_urls = false;
    // Every answer of every service waits this long.
    std::chrono::milliseconds latency{0};
};

class GameMirror {
  public:
    enum class Service {
        meta,
        launchermeta,
        data,
        launcher,
        libraries,
        resources,
        fabric_meta,
        fabric_maven
    };

    explicit GameMirror(GameMirrorOptions options = GameMirrorOptions());

    HttpServer& server() { return server_; }
    // Mojang's (and Fabric's) base addresses on the mirror; for in-process clients.
    const config::Endpoints& endpoints() const { return endpoints_; }
    // The same table as a NORVANE_ENDPOINTS value, for child processes.
    const std::string& endpoints_json() const { return endpoints_json_; }

    // Faults for every file of one service (Faults::latency adds to the mirror's latency).
    void set_faults(Service service, Faults faults);

    struct File {
        std::string url;  // on the mirror
        std::string sha1;
        std::uint64_t size = 0;
    };
    // What the mirror serves at an address (public or mirror); nothing for unknown ones.
    std::optional<File> file(std::string_view url) const;
    // Every file served, documents included, by mirror path.
    std::vector<File> files() const;

    // Serves `bytes` at a public address (e.g. "https://libraries.minecraft.net/a/b.jar")
    // and returns the file's mirror address.
    File add_file(const std::string& public_url, std::string bytes);

    // The served profile of a version (as served: rewritten addresses, digests and sizes), its
    // asset index, and the served manifest.
    const nlohmann::ordered_json& profile(const std::string& id) const;
    const nlohmann::ordered_json& asset_index(const std::string& index_id) const;
    const nlohmann::ordered_json& manifest() const { return manifest_; }

    // A zip archive holding the given (name, bytes) entries; a name ending in '/' is a folder.
    static std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

  private:
    struct Content {
        std::string bytes;       // documents and archives
        std::uint64_t seed = 0;  // generated contents: deterministic bytes from the seed
        std::uint64_t size = 0;
        bool generated = false;
        std::string sha1;
    };

    std::string mirror_url(const std::string& public_url) const;
    std::string path_of(std::string_view url) const;
    File serve(const std::string& public_url, Content content);
    Content synthetic(std::string_view name, std::uint64_t real_size) const;
    Content given_or_synthetic(const std::string& url, std::uint64_t real_size) const;
    void rewrite_download(nlohmann::ordered_json& entry, bool archive);
    void rewrite_library(nlohmann::ordered_json& library);
    void rewrite_asset_index(nlohmann::ordered_json& reference);
    void rewrite_profile(const std::string& id, nlohmann::ordered_json& manifest_entry);
    HttpResponse answer(const HttpRequest& request) const;

    GameMirrorOptions options_;
    config::Endpoints endpoints_;
    std::string endpoints_json_;
    std::map<Service, HttpServer::RouteId> routes_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Content>, std::less<>> contents_;  // by path
    std::map<std::string, nlohmann::ordered_json> profiles_;
    std::map<std::string, nlohmann::ordered_json> asset_indexes_;
    nlohmann::ordered_json manifest_;
    HttpServer server_;  // last: stops (and joins its threads) before the contents go
};

}  // namespace norvane::test
