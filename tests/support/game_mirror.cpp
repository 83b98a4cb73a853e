/*
 * Builds a loopback mirror of the game services on an HttpServer, with one prefix route per
 * service, and records in an endpoints table where each service's public base address lands on the
 * mirror. For each requested version it loads the fixture profile and replaces every file the
 * profile names (downloads, libraries, logging file, asset index and objects) with served
 * contents. Those contents are given bytes, a natives zip, or deterministic bytes generated from a
 * seed. It then rewrites the digests and sizes, and the addresses unless public_urls is set.
 * contents_, keyed by mirror path and guarded by mutex_, is shared between these rewrites and
 * answer(), which runs on the server's connection threads. The endpoints must exist before any
 * serve(), since every path comes from them.
 */
#include "support/game_mirror.h"

#include <zip.h>

#include <array>
#include <fstream>
#include <stdexcept>

#include "net/hash.h"

namespace norvane::test {
namespace {

using Json = nlohmann::ordered_json;

const std::string kFixtures = NORVANE_FIXTURES_DIR;

// One row per service: its enum value, its key in the endpoints table and the path prefix of its
// route.
struct ServiceInfo {
    GameMirror::Service service;
    const char* key;   // endpoints table field
    const char* path;  // prefix on the mirror
};

// This table drives both the endpoints JSON and the route registration in the constructor.
constexpr std::array<ServiceInfo, 8> kServices = {{
    {GameMirror::Service::meta, "mojang_meta", "/meta"},
    {GameMirror::Service::launchermeta, "mojang_launchermeta", "/launchermeta"},
    {GameMirror::Service::data, "mojang_data", "/data"},
    {GameMirror::Service::launcher, "mojang_launcher", "/launcher"},
    {GameMirror::Service::libraries, "mojang_libraries", "/libraries"},
    {GameMirror::Service::resources, "mojang_resources", "/resources"},
    {GameMirror::Service::fabric_meta, "fabric_meta", "/fabric-meta"},
    {GameMirror::Service::fabric_maven, "fabric_maven", "/fabric-maven"},
}};

// Hashes a name to 64 bits; the result is both the seed of generated contents and the basis of the
// default synthetic size.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Scrambles all 64 bits so that neighbouring block numbers give unrelated words.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The deterministic bytes of generated contents, at any offset.
void generate(std::uint64_t seed, std::uint64_t offset, std::span<char> out) {
    // Each 8-byte block yields one word, mix(seed ^ mix(block)), and the byte at position p is
    // byte p % 8 of its block's word, low byte first. Any range can therefore be produced on its
    // own: offset 10 with 3 bytes uses bytes 2 to 4 of block 1's word, the same bytes a full pass
    // would give.
    std::uint64_t block = offset / 8, word = mix(seed ^ mix(block));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint64_t at = offset + i;
        // The word is recomputed only when the position crosses into the next block.
        if (at / 8 != block)
            word = mix(seed ^ mix(block = at / 8));
        out[i] = static_cast<char>(word >> ((at % 8) * 8));
    }
}

// Hashes the generated stream in 64 KiB pieces, so large synthetic sizes need no full buffer. It
// calls the same generate() that answer() streams, so the digest matches the served bytes.
std::string generated_sha1(std::uint64_t seed, std::uint64_t size) {
    net::Sha1 sha1;
    std::vector<char> buffer(65536);
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
        // The last piece is shortened: a size of 100000 hashes 65536 bytes and then 34464.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        generate(seed, at, std::span<char>(buffer.data(), n));
        sha1.update(buffer.data(), n);
    }
    return sha1.hex();
}

Json read_fixture(const std::string& relative) {
    // A missing fixture throws with its relative path; malformed JSON makes Json::parse throw.
    std::ifstream in(kFixtures + "/" + relative, std::ios::binary);
    if (!in)
        throw std::runtime_error("Game mirror: no fixture " + relative);
    return Json::parse(in);
}

bool is_web_url(const Json& url) {
    if (!url.is_string())
        return false;
    const std::string& text = url.get_ref<const std::string&>();
    return text.starts_with("http://") || text.starts_with("https://");
}

// Unlike Fabric's stricter variant, this accepts an optional classifier and an "@extension", and
// returns empty for fewer than three parts instead of throwing. For example,
// "a.b:c:1.0:natives-linux@zip" gives "a/b/c/1.0/c-1.0-natives-linux.zip". Parts after the fourth
// are ignored.
std::string maven_path(const std::string& name) {
    std::vector<std::string> parts;
    std::string extension = "jar", body = name;
    if (auto at = body.rfind('@'); at != std::string::npos) {
        extension = body.substr(at + 1);
        body.resize(at);
    }
    // The break comes after the push, so the final segment, found with end at npos, is still kept.
    for (std::size_t start = 0, end;; start = end + 1) {
        end = body.find(':', start);
        parts.push_back(body.substr(start, end - start));
        if (end == std::string::npos)
            break;
    }
    if (parts.size() < 3)
        return {};
    std::string group = parts[0];
    std::replace(group.begin(), group.end(), '.', '/');
    std::string file = parts[1] + "-" + parts[2] + (parts.size() > 3 ? "-" + parts[3] : "");
    return group + "/" + parts[1] + "/" + parts[2] + "/" + file + "." + extension;
}

// A natives archive: one library named after the jar, and a manifest to be left out.
std::string natives_archive(const std::string& url) {
    // With no '/' in the address, rfind gives npos and npos + 1 wraps to 0, so the whole address
    // becomes the stem.
    std::string stem = url.substr(url.rfind('/') + 1);
    stem = stem.substr(0, stem.rfind('.'));
    // The library's extension is picked by substring: a stem containing "windows" gets ".dll",
    // "osx" or "macos" gets ".dylib", and anything else ".so".
    std::string extension =
        stem.find("windows") != std::string::npos ? ".dll"
        : (stem.find("osx") != std::string::npos || stem.find("macos") != std::string::npos)
            ? ".dylib"
            : ".so";
    return GameMirror::make_zip({{"META-INF/", ""},
                                 {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"},
                                 {stem + extension, "native code of " + stem}});
}

}  // namespace

GameMirror::GameMirror(GameMirrorOptions options) : options_(std::move(options)) {
    // The default size is 16 plus the name's hash modulo 512, so 16 to 527 bytes, and the real
    // size is ignored.
    if (!options_.file_size) {
        options_.file_size = [](std::string_view name, std::uint64_t) {
            return 16 + fnv1a(name) % 512;
        };
    }
    Json table = Json::object();
    // Each service gets a prefix route under "<path>/" that answers from contents_; only the
    // mirror-wide latency is set at this point, and set_faults later adds to it.
    for (const ServiceInfo& s : kServices) {
        table[s.key] = server_.url(s.path);
        Faults faults;
        faults.latency = options_.latency;
        routes_[s.service] = server_.route_prefix(
            "GET", std::string(s.path) + "/", [this](const HttpRequest& r) { return answer(r); },
            faults);
    }
    // The endpoints are built before any profile is read, because serve() and path_of() depend on
    // them.
    endpoints_json_ = table.dump();
    endpoints_ = config::load_endpoints(endpoints_json_);

    manifest_ = read_fixture("mojang/version_manifest_v2.json");
    // Every requested id must appear in the real manifest, or construction throws; the entry is
    // rewritten in place.
    for (const std::string& id : options_.versions) {
        auto& versions = manifest_["versions"];
        auto entry = std::find_if(versions.begin(), versions.end(),
                                  [&](const Json& v) { return v["id"] == id; });
        if (entry == versions.end())
            throw std::runtime_error("Game mirror: no version " + id);
        rewrite_profile(id, *entry);
    }
    const std::string manifest_url =
        "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
    // The manifest is served last, after every requested entry carries its new sha1 and address.
    // Its public address must map onto the mirror, or serve() throws.
    serve(manifest_url, Content{manifest_.dump()});
}

std::string GameMirror::mirror_url(const std::string& public_url) const {
    return endpoints_.rewrite_url(public_url);
}

// Maps an address through the endpoints and strips the server base. The result is empty when the
// mapped address is not on this mirror, which callers treat as "not ours".
std::string GameMirror::path_of(std::string_view url) const {
    std::string mapped = mirror_url(std::string(url));
    std::string base = server_.base_url();
    if (!mapped.starts_with(base + "/"))
        return {};
    return mapped.substr(base.size());
}

// Later contents at the same path replace earlier ones. Hashing happens before the lock is taken,
// so only the map update is under mutex_.
GameMirror::File GameMirror::serve(const std::string& public_url, Content content) {
    std::string path = path_of(public_url);
    if (path.empty())
        throw std::runtime_error("Game mirror: no service for " + public_url);
    if (!content.generated) {
        // Given bytes get their size and digest here; generated contents already carry both from
        // synthetic().
        content.size = content.bytes.size();
        content.sha1 = net::sha1_hex(content.bytes);
    }
    File file{server_.base_url() + path, content.sha1, content.size};
    std::lock_guard lock(mutex_);
    contents_[path] = std::make_shared<const Content>(std::move(content));
    return file;
}

// Hashes the whole generated stream, so the cost grows with the size chosen by file_size, which
// receives the real size.
GameMirror::Content GameMirror::synthetic(std::string_view name, std::uint64_t real_size) const {
    Content content;
    content.generated = true;
    content.seed = fnv1a(name);
    content.size = options_.file_size(name, real_size);
    content.sha1 = generated_sha1(content.seed, content.size);
    return content;
}

GameMirror::Content GameMirror::given_or_synthetic(const std::string& url,
                                                   std::uint64_t real_size) const {
    // Given contents are looked up by the exact public address and take precedence over generated
    // ones.
    auto given = options_.contents.find(url);
    if (given != options_.contents.end())
        return Content{given->second};
    return synthetic(url, real_size);
}

// Leaves alone entries that are not objects, that lack a fetchable url, or whose host the
// endpoints do not map.
void GameMirror::rewrite_download(Json& entry, bool archive) {
    if (!entry.is_object() || !is_web_url(entry["url"]))
        return;
    std::string url = entry["url"].get<std::string>();
    if (path_of(url).empty())
        return;  // not a host of ours: left as it is
    // A missing real size is passed to file_size as 0.
    std::uint64_t real_size = entry.contains("size") ? entry["size"].get<std::uint64_t>() : 0;
    // Contents follow the address: profiles sharing a file serve the same bytes.
    std::optional<File> file = this->file(url);
    if (!file)
        file = serve(url,
                     archive ? Content{natives_archive(url)} : given_or_synthetic(url, real_size));
    entry["sha1"] = file->sha1;
    entry["size"] = file->size;
    if (!options_.public_urls)
        entry["url"] = file->url;
}

// Libraries with a downloads block have their artifact and classifiers rewritten, and the maven
// form is skipped. The rest are resolved from name and url as a maven path, and their sha1 and
// size are written only if the library already has those fields.
void GameMirror::rewrite_library(Json& library) {
    if (!library.is_object())
        return;
    std::string name = library.value("name", "");
    if (library.contains("downloads")) {
        Json& downloads = library["downloads"];
        if (downloads.contains("artifact")) {
            // An artifact whose name carries ":natives-" is served as a zip archive, as every
            // classifier is.
            bool natives = name.find(":natives-") != std::string::npos;
            rewrite_download(downloads["artifact"], natives);
        }
        if (downloads.contains("classifiers")) {
            for (auto& [classifier, entry] : downloads["classifiers"].items())
                rewrite_download(entry, true);
        }
        return;
    }
    std::string path = maven_path(name);
    // A library without a url field is looked up on the public libraries host.
    std::string base = library.value("url", "https://libraries.minecraft.net/");
    if (path.empty() || !is_web_url(base))
        return;
    if (base.back() != '/')
        base += '/';
    std::optional<File> file = this->file(base + path);
    if (!file)
        file = serve(base + path, given_or_synthetic(base + path, 0));
    if (library.contains("sha1"))
        library["sha1"] = file->sha1;
    if (library.contains("size"))
        library["size"] = file->size;
    if (!options_.public_urls)
        library["url"] = mirror_url(base);
}

// Objects are keyed by their real hash, so names sharing an object keep sharing one synthetic
// object; totalSize still counts each name, duplicates included. Each object is served at an
// address built from its synthetic digest, with the first two hex digits as the folder. The index
// is served only after all its objects are rewritten, and the result is kept for asset_index().
void GameMirror::rewrite_asset_index(Json& reference) {
    std::string id = reference.value("id", "");
    Json index = read_fixture("mojang/assets/indexes/" + id + ".json");
    std::map<std::string, File> by_hash;  // real hash -> synthetic object
    std::uint64_t total = 0;
    for (auto& [name, object] : index["objects"].items()) {
        std::string hash = object["hash"].get<std::string>();
        auto it = by_hash.find(hash);
        if (it == by_hash.end()) {
            Content content = synthetic("asset " + hash, object["size"].get<std::uint64_t>());
            std::string url = "https://resources.download.minecraft.net/" +
                              content.sha1.substr(0, 2) + "/" + content.sha1;
            it = by_hash.emplace(hash, serve(url, std::move(content))).first;
        }
        object["hash"] = it->second.sha1;
        object["size"] = it->second.size;
        total += it->second.size;
    }
    std::string url = reference["url"].get<std::string>();
    File file = serve(url, Content{index.dump()});
    reference["sha1"] = file.sha1;
    reference["size"] = file.size;
    reference["totalSize"] = total;
    if (!options_.public_urls)
        reference["url"] = file.url;
    asset_indexes_[id] = std::move(index);
}

// edit_profile runs before any file is replaced, so entries it adds get served.
// edit_served_profile runs afterwards, so its changes appear in the document without being served
// as files. The manifest entry receives the served profile's sha1, and its address unless
// public_urls is set.
void GameMirror::rewrite_profile(const std::string& id, Json& manifest_entry) {
    Json profile = read_fixture("mojang/versions/" + id + ".json");
    if (options_.edit_profile)
        options_.edit_profile(id, profile);
    if (profile.contains("downloads")) {
        for (auto& [kind, entry] : profile["downloads"].items())
            rewrite_download(entry, false);
    }
    if (profile.contains("libraries")) {
        for (Json& library : profile["libraries"])
            rewrite_library(library);
    }
    if (profile.contains("logging") && profile["logging"].contains("client"))
        rewrite_download(profile["logging"]["client"]["file"], false);
    if (profile.contains("assetIndex"))
        rewrite_asset_index(profile["assetIndex"]);
    if (options_.edit_served_profile)
        options_.edit_served_profile(id, profile);

    File file = serve(manifest_entry["url"].get<std::string>(), Content{profile.dump()});
    manifest_entry["sha1"] = file.sha1;
    if (!options_.public_urls)
        manifest_entry["url"] = file.url;
    profiles_[id] = std::move(profile);
}

void GameMirror::set_faults(Service service, Faults faults) {
    // The mirror-wide latency is added so that per-service faults keep the base delay; an unknown
    // service makes routes_.at throw.
    faults.latency += options_.latency;
    server_.set_faults(routes_.at(service), faults);
}

std::optional<GameMirror::File> GameMirror::file(std::string_view url) const {
    // Accepts any address that path_of maps; unmapped ones give an empty path and no file.
    std::string path = path_of(url);
    std::lock_guard lock(mutex_);
    auto it = contents_.find(path);
    if (path.empty() || it == contents_.end())
        return std::nullopt;
    return File{server_.base_url() + path, it->second->sha1, it->second->size};
}

std::vector<GameMirror::File> GameMirror::files() const {
    // A snapshot taken under the lock, ordered by mirror path.
    std::lock_guard lock(mutex_);
    std::vector<File> all;
    for (const auto& [path, content] : contents_)
        all.push_back({server_.base_url() + path, content->sha1, content->size});
    return all;
}

GameMirror::File GameMirror::add_file(const std::string& public_url, std::string bytes) {
    return serve(public_url, Content{std::move(bytes)});
}

// Both lookups throw for ids that were never served.
const Json& GameMirror::profile(const std::string& id) const {
    return profiles_.at(id);
}

const Json& GameMirror::asset_index(const std::string& index_id) const {
    return asset_indexes_.at(index_id);
}

HttpResponse GameMirror::answer(const HttpRequest& request) const {
    // Only the shared pointer is copied under the lock, so a concurrent serve() replacing this
    // path cannot free the content while it is being sent.
    std::shared_ptr<const Content> content;
    {
        std::lock_guard lock(mutex_);
        auto it = contents_.find(request.path);
        if (it == contents_.end())
            return HttpResponse::text(404, "Not found: " + request.path);
        content = it->second;
    }
    if (!content->generated)
        return HttpResponse::text(200, content->bytes, "application/octet-stream");
    std::uint64_t seed = content->seed;
    // The generator captures only the seed, so streaming does not depend on the Content staying
    // alive.
    return HttpResponse::generated(
        content->size,
        [seed](std::uint64_t offset, std::span<char> out) { generate(seed, offset, out); });
}

// Builds the archive in a libzip memory source. zip_source_keep keeps the buffer alive through
// zip_close, and the archive bytes are then read back from it. Entry data is referenced without
// copying until zip_close, which the const reference to entries outlives.
std::string GameMirror::make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive)
        throw std::runtime_error("Game mirror: cannot create a zip archive");
    zip_source_keep(buffer);
    for (const auto& [name, bytes] : entries) {
        bool ok;
        if (name.ends_with('/')) {
            ok = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
        } else {
            zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
            ok = data && zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8) >= 0;
            if (!ok && data)
                zip_source_free(data);
        }
        if (!ok) {
            // On a failed entry the archive is discarded and the kept buffer freed before
            // throwing.
            zip_discard(archive);
            zip_source_free(buffer);
            throw std::runtime_error("Game mirror: cannot add " + name + " to a zip archive");
        }
    }
    std::string result;
    if (zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        result.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
        zip_source_seek(buffer, 0, SEEK_SET);
        zip_source_read(buffer, result.data(), result.size());
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    // Any failed close, open or read leaves the result empty, which is reported as a failure.
    if (result.empty())
        throw std::runtime_error("Game mirror: cannot write a zip archive");
    return result;
}

}  // namespace norvane::test
