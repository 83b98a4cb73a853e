/*
 * Talks to Modrinth over HTTP: it builds the search, project, version and digest-query URLs,
 * fetches bodies with time-outs and size caps, parses them into Json and checks their top-level
 * shape. It also streams file downloads into a temporary file, which is renamed into place only
 * after the status and the listed digest check out. Transport failures become ModrinthError with
 * the original exception nested inside, and non-200 answers become ModrinthStatusError. Fetching
 * an icon is the one path that never throws and gives no image on any failure. Small helpers read
 * search hits with defaults and build project page addresses.
 */
#include "content/modrinth_client.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <random>
#include <system_error>

#include "config/escape.h"
#include "config/json_document.h"
#include "net/hash.h"
#include "net/http.h"
#include "net/url.h"

namespace norvane::content {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kApiTimeout{10};
constexpr std::chrono::seconds kDownloadTimeout{20};
constexpr std::chrono::seconds kIconTimeout{5};
// The largest answers read whole. The longest real ones, version lists of projects with a
// thousand versions and their changelogs, are a few MB; icons are well under one.
constexpr std::uint64_t kMaxAnswerBytes = std::uint64_t{32} << 20;
// 8 << 20 is 8 MiB; the 32 << 20 above is 32 MiB.
constexpr std::uint64_t kMaxIconBytes = std::uint64_t{8} << 20;

// A GET with the time-out on connecting and on every wait for data, and the largest answer
// read whole, when it is read whole.
net::Request get_request(std::string url, std::chrono::seconds timeout,
                         std::optional<std::uint64_t> max_body = std::nullopt) {
    net::Request request;
    request.url = std::move(url);
    request.connect_timeout = timeout;
    // The same value is used for both time-outs, so a slow but steady transfer is not cut off by a
    // total-time limit.
    request.idle_timeout = timeout;
    request.max_body = max_body;
    return request;
}

// The body of a 200 answer; transport failures become error failures.
std::string body_of(const net::Request& request) {
    net::Response response;
    try {
        response = net::request(request);
    } catch (const std::exception& e) {
        // The original exception stays reachable through std::rethrow_if_nested, while callers
        // only need to catch ModrinthError.
        std::throw_with_nested(ModrinthError(e.what()));
    }
    // Any status other than 200 is an error here, other 2xx codes included.
    if (response.status != 200)
        throw ModrinthStatusError(response.status);
    return std::move(response.body);
}

std::string fetch_body(const std::string& url, std::chrono::seconds timeout) {
    // Only API answers use this cap; download_to_file builds its request without one.
    return body_of(get_request(url, timeout, kMaxAnswerBytes));
}

// The body of a 200 answer to a POST of the JSON document.
std::string post_json(const std::string& url, const Json& document) {
    net::Request request = get_request(url, kApiTimeout, kMaxAnswerBytes);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    // Compact output. Invalid UTF-8 in the document is replaced rather than making dump throw.
    request.body = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    return body_of(request);
}

Json parse_answer(const std::string& body) {
    try {
        return config::parse_json_document<Json>(body);
    } catch (const config::DocumentRefused& e) {
        // Refusal by parse_json_document and JSON syntax errors both become ModrinthError, so
        // callers catch one type.
        throw ModrinthError(std::string("Modrinth's answer is refused: ") + e.what());
    } catch (const Json::exception& e) {
        throw ModrinthError(std::string("Modrinth answered with text that is not JSON: ") +
                            e.what());
    }
}

// A JSON string literal for the text, quotes and escapes included.
std::string json_text(const std::string& text) {
    // For example, the text a"b becomes "a\"b", with its own quotes, ready to be put in a list.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A JSON list of texts written as Modrinth's examples write it: ", " between elements.
std::string json_list(const std::vector<std::string>& elements) {
    // Elements must already be JSON text; for example, {"\"a\"", "\"b\""} gives ["a", "b"].
    std::string out = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += elements[i];
    }
    return out + "]";
}

std::string facets_for(const std::string& project_type, const std::string& game_version) {
    // For "mod" and "1.20.1" this gives [["project_type:mod"], ["categories:fabric"],
    // ["versions:1.20.1"]]; other project types get no category list.
    std::vector<std::string> facets = {json_list({json_text("project_type:" + project_type)})};
    if (project_type == "mod")
        facets.push_back(json_list({json_text("categories:fabric")}));
    facets.push_back(json_list({json_text("versions:" + game_version)}));
    return json_list(facets);
}

std::optional<std::string> text_member(const Json& object, const char* name) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The part of a record's filename after its last slash or backslash.
std::string target_name(const Json& file) {
    auto filename = text_member(file, "filename");
    if (!filename)
        throw ModrinthError("The file record has no filename.");
    std::string name = *filename;
    // Only the last part of the name is kept, so "mods/x.jar" becomes "x.jar", and "a/" becomes
    // empty and is refused below.
    auto cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    if (name.empty() || name == "." || name == "..")
        throw ModrinthError("The file name \"" + *filename + "\" has no usable last part.");
    // A NUL would cut the path short when it reaches the operating system, so it is refused on
    // every system.
    bool allowed = name.find('\0') == std::string::npos;
#ifdef _WIN32
    // A drive prefix ("C:name.jar") would lead out of the folder, and "name:stream" writes
    // into an alternate data stream.
    allowed = allowed && name.find(':') == std::string::npos;
#endif
    if (!allowed)
        throw ModrinthError("The file name \"" + *filename + "\" is not allowed.");
    return name;
}

std::string random_suffix() {
    // Each thread seeds its own engine once, so concurrent downloads share no generator state.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t value = engine();
    std::string out;
    // Writes 16 hex digits, lowest nibble first: a value ending in 0x1f starts with "f1".
    for (int i = 0; i < 16; ++i, value >>= 4)
        out += kHex[value & 0xF];
    return out;
}

// The temporary file one download streams into; removed unless renamed into place.
class TempFile {
  public:
    // The temporary file sits in the target folder, so the rename in commit stays within one file
    // system. out_ opens path_ because path_ is declared, and so constructed, first.
    TempFile(const fs::path& folder, const std::string& name)
        : path_(folder / ("." + name + "." + random_suffix() + ".part")),
          out_(path_, std::ios::binary | std::ios::trunc) {
        if (!out_)
            throw ModrinthError("Cannot create the file " + path_.string());
    }
    // Unless commit succeeded, the partial file is removed, so any exception after construction
    // leaves nothing behind.
    ~TempFile() {
        if (out_.is_open())
            out_.close();
        if (!committed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(std::string_view bytes) {
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out_)
            throw ModrinthError("Cannot write the file " + path_.string());
    }

    void commit(const fs::path& target) {
        // Closing flushes the stream, and checking fail() after it catches write errors that
        // happen only at flush time.
        out_.close();
        if (out_.fail())
            throw ModrinthError("Cannot write the file " + path_.string());
        std::error_code error;
        fs::rename(path_, target, error);
        if (error)
            throw ModrinthError("Cannot rename the download to " + target.string() + ": " +
                                error.message());
        committed_ = true;
    }

  private:
    fs::path path_;
    std::ofstream out_;
    bool committed_ = false;
};

// A digest query: the answer is an object from digest to version record.
Json hash_query(const std::string& url, const Json& body) {
    // Both digest endpoints answer with an object keyed by digest, so any other shape is refused
    // here.
    Json answer = parse_answer(post_json(url, body));
    if (!answer.is_object())
        throw ModrinthError("Modrinth's answer for the file digests is not a JSON object.");
    return answer;
}

std::string site_base(const config::Endpoints& endpoints) {
    std::string base = endpoints.modrinth_site;
    // Trailing slashes are removed, so a base ending in "/" does not produce "//" in page
    // addresses.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

}  // namespace

ModrinthError::ModrinthError(const std::string& message)
    : std::runtime_error(config::escape_control_characters(message)) {}

ModrinthStatusError::ModrinthStatusError(long status)
    : std::runtime_error("HTTP status code " + std::to_string(status)), status_(status) {}

Json modrinth_search(const std::string& query, const std::string& project_type,
                     const std::string& game_version, const config::Endpoints& endpoints) {
    std::string url = endpoints.modrinth_api + "/v2/search?" +
                      net::build_query({{"query", query},
                                        {"facets", facets_for(project_type, game_version)},
                                        {"limit", std::to_string(kSearchLimit)}});
    Json answer = parse_answer(fetch_body(url, kApiTimeout));
    if (!answer.is_object())
        throw ModrinthError("Modrinth's search answer is not a JSON object.");
    auto hits = answer.find("hits");
    // A missing or null "hits" means no results; any other value that is not an array is an error.
    if (hits == answer.end() || hits->is_null())
        return Json::array();
    if (!hits->is_array())
        throw ModrinthError("Modrinth's search answer has no list of hits.");
    Json result = std::move(*hits);
    // Cut to kSearchLimit even if the server returns more.
    if (result.size() > static_cast<std::size_t>(kSearchLimit))
        result.erase(result.begin() + kSearchLimit, result.end());
    return result;
}

Json modrinth_project_versions(const std::string& project, const std::string& game_version,
                               bool fabric_only, const config::Endpoints& endpoints) {
    net::QueryItems parameters;
    // The loader filter is added only when fabric_only is set; the game-version filter is always
    // sent.
    if (fabric_only)
        parameters.emplace_back("loaders", json_list({json_text("fabric")}));
    parameters.emplace_back("game_versions", json_list({json_text(game_version)}));
    std::string url = endpoints.modrinth_api + "/v2/project/" + net::encode_path_segment(project) +
                      "/version?" + net::build_query(parameters);
    Json answer = parse_answer(fetch_body(url, kApiTimeout));
    if (!answer.is_array())
        throw ModrinthError("Modrinth's version list is not a JSON array.");
    return answer;
}

std::optional<ListedDigest> listed_digest(const Json& file) {
    if (!file.is_object())
        return std::nullopt;
    auto hashes = file.find("hashes");
    if (hashes == file.end() || !hashes->is_object())
        return std::nullopt;
    // Listed hex is lower-cased before it is compared with the computed digest, so the case
    // Modrinth used does not matter.
    auto lower = [](std::string hex) {
        for (char& c : hex)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return hex;
    };
    // SHA-512 is preferred when both digests are listed.
    if (auto sha512 = text_member(*hashes, "sha512"))
        return ListedDigest{net::HashAlgorithm::sha512, lower(*sha512), "SHA-512"};
    if (auto sha1 = text_member(*hashes, "sha1"))
        return ListedDigest{net::HashAlgorithm::sha1, lower(*sha1), "SHA-1"};
    return std::nullopt;
}

Json modrinth_version(const std::string& version_id, const config::Endpoints& endpoints) {
    std::string url =
        endpoints.modrinth_api + "/v2/version/" + net::encode_path_segment(version_id);
    Json answer = parse_answer(fetch_body(url, kApiTimeout));
    if (!answer.is_object())
        throw ModrinthError("Modrinth's version record is not a JSON object.");
    return answer;
}

Json modrinth_project(const std::string& project, const config::Endpoints& endpoints) {
    std::string url = endpoints.modrinth_api + "/v2/project/" + net::encode_path_segment(project);
    Json answer = parse_answer(fetch_body(url, kApiTimeout));
    if (!answer.is_object())
        throw ModrinthError("Modrinth's project record is not a JSON object.");
    return answer;
}

Json modrinth_versions_from_hashes(const std::vector<std::string>& sha1s,
                                   const config::Endpoints& endpoints) {
    // No request is made for no digests; an empty object has the same shape as an answer that
    // knows no file.
    if (sha1s.empty())
        return Json::object();
    Json body = {{"hashes", sha1s}, {"algorithm", "sha1"}};
    return hash_query(endpoints.modrinth_api + "/v2/version_files", body);
}

Json modrinth_latest_versions_from_hashes(const std::vector<std::string>& sha1s,
                                          const std::vector<std::string>& loaders,
                                          const std::string& game_version,
                                          const config::Endpoints& endpoints) {
    if (sha1s.empty())
        return Json::object();
    Json body = {{"hashes", sha1s}, {"algorithm", "sha1"}};
    if (!loaders.empty())
        body["loaders"] = loaders;
    body["game_versions"] = Json::array({game_version});
    return hash_query(endpoints.modrinth_api + "/v2/version_files/update", body);
}

std::optional<Json> select_primary_file(const Json& version) {
    if (!version.is_object())
        return std::nullopt;
    auto files = version.find("files");
    if (files == version.end() || !files->is_array() || files->empty())
        return std::nullopt;
    // Takes the first file whose "primary" is exactly true. Without one, the first element is
    // returned as it is; an empty list gives no file.
    for (const Json& file : *files) {
        if (file.is_object()) {
            auto primary = file.find("primary");
            if (primary != file.end() && primary->is_boolean() && primary->get<bool>())
                return file;
        }
    }
    return files->front();
}

fs::path download_to_file(const Json& file, const fs::path& folder,
                          const config::Endpoints& endpoints) {
    auto url = text_member(file, "url");
    if (!url || url->empty())
        throw ModrinthError("The file record has no url.");
    // The name and digest are checked before any folder or network work, so a bad record creates
    // nothing.
    std::string name = target_name(file);
    std::optional<ListedDigest> expected = listed_digest(file);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw ModrinthError("Cannot create the folder " + folder.string() + ": " + error.message());

    // The temporary file is created only in the status callback on a 200, so an error answer
    // creates no file. Without a listed digest, no hasher exists and the file is written
    // unverified.
    std::optional<TempFile> temp;
    std::optional<net::Hasher> hasher;
    if (expected)
        hasher.emplace(expected->algorithm);
    net::StreamedResponse answer;
    try {
        answer = net::request_streamed(
            get_request(endpoints.rewrite_url(*url), kDownloadTimeout),
            [&](long status, const net::Headers&) {
                if (status != 200)
                    return false;
                temp.emplace(folder, name);
                return true;
            },
            [&](std::string_view chunk) {
                if (chunk.empty())
                    return;
                temp->write(chunk);
                if (hasher)
                    hasher->update(chunk);
            });
    } catch (const ModrinthError&) {
        // A ModrinthError from TempFile passes through unchanged rather than being nested again.
        throw;
    } catch (const std::exception& e) {
        std::throw_with_nested(ModrinthError(e.what()));
    }
    // On a non-200 answer the temporary file was never created, so nothing needs to be removed.
    if (answer.status != 200)
        throw ModrinthStatusError(answer.status);
    if (expected) {
        std::string actual = hasher->hex();
        // On a mismatch the exception leaves temp uncommitted, and its destructor removes the
        // partial file; the target is never touched.
        if (actual != expected->hex) {
            throw ModrinthError(std::string(expected->label) + " mismatch for " + name +
                                ": expected " + expected->hex + ", got " + actual);
        }
    }
    fs::path target = folder / name;
    // Reaching this line means the status was 200, so the status callback has created temp.
    temp->commit(target);
    return target;
}

std::optional<RgbaImage> fetch_project_icon(const std::string& icon_url, const ImageDecoder& decode,
                                            const config::Endpoints& endpoints) {
    // With no address or no decoder, no request is made.
    if (icon_url.empty() || !decode)
        return std::nullopt;
    try {
        net::Response response =
            net::request(get_request(endpoints.rewrite_url(icon_url), kIconTimeout, kMaxIconBytes));
        if (response.status != 200)
            return std::nullopt;
        std::optional<RgbaImage> image = decode(response.body);
        // The pixel buffer must be exactly 4 bytes per pixel: a 64 by 64 icon needs 16384 bytes.
        if (!image || image->width <= 0 || image->height <= 0 ||
            image->pixels.size() != static_cast<std::size_t>(image->width) *
                                        static_cast<std::size_t>(image->height) * 4) {
            return std::nullopt;
        }
        return image;
    } catch (...) {
        return std::nullopt;
    }
}

std::string hit_slug(const Json& hit) {
    // The slug is preferred, then the project id; with neither, empty text is returned.
    if (auto slug = text_member(hit, "slug"); slug && !slug->empty())
        return *slug;
    if (auto id = text_member(hit, "project_id"); id && !id->empty())
        return *id;
    return {};
}

std::string hit_project_type(const Json& hit) {
    auto type = text_member(hit, "project_type");
    // A missing or empty type defaults to "resourcepack".
    return type && !type->empty() ? *type : "resourcepack";
}

std::optional<std::string> hit_icon_url(const Json& hit) {
    auto url = text_member(hit, "icon_url");
    if (!url || url->empty())
        return std::nullopt;
    return url;
}

std::string mod_page_url(const std::string& slug, const config::Endpoints& endpoints) {
    return project_page_url("mod", slug, endpoints);
}

std::string project_page_url(const std::string& project_type, const std::string& slug,
                             const config::Endpoints& endpoints) {
    // Each segment is encoded. For a base ending in "/", type "mod" and slug "abc", this gives
    // base + "/mod/abc" with a single slash after the base.
    return site_base(endpoints) + "/" + net::encode_path_segment(project_type) + "/" +
           net::encode_path_segment(slug);
}

}  // namespace norvane::content
