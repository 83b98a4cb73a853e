// The launcher's whole contact with Modrinth: project search, a project's version list, the
// choice of a version's primary file, the download of that file into a folder, project
// icons, and the addresses of the website pages the launcher opens.
//
// Every operation is one blocking request on the caller's thread, with its own connection,
// no retry and no cache; operations share no state and may run at the same time. Answers
// are handed over as the parsed JSON values Modrinth sent. Base addresses come from the
// endpoints table (modrinth_api, modrinth_site; file and icon addresses on the public CDN are
// mapped onto modrinth_cdn). Time-outs bound the connection and every wait for data, never
// the whole transfer.
//
// The version and project look-ups and the digest queries of installed files use the same
// request form as the search (time-out 10 seconds); the digest queries are POSTs with a JSON
// body.
//
// Failures come in two kinds, so that callers can word them differently:
//   ModrinthStatusError  the service answered with a status other than 200 (status());
//   ModrinthError        anything else: connection or time-out, an answer that is not the
//                        expected JSON (or larger than 32 MiB, or nested deeper than 512
//                        levels), a file record without url or filename, a bad file name, a
//                        digest mismatch, a file that cannot be written. Control characters
//                        of what Modrinth sent are escaped in the message. A connection
//                        failure or time-out carries the net::TransportError it came from as
//                        a nested exception (net::transport_cause finds it).
// This module is Qt-free: icons are decoded by a decoder the caller passes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/endpoints.h"
#include "net/hash.h"

namespace norvane::content {

using Json = nlohmann::ordered_json;

// An error failure: the text says what went wrong.
class ModrinthError : public std::runtime_error {
  public:
    explicit ModrinthError(const std::string& message);
};

// A status failure: Modrinth answered with a status other than 200. The message reads
// "HTTP status code {status}".
class ModrinthStatusError : public std::runtime_error {
  public:
    explicit ModrinthStatusError(long status);
    long status() const { return status_; }

  private:
    long status_;
};

// Hits per search; no further pages are asked for.
inline constexpr int kSearchLimit = 15;

// The hits of a search for Fabric mods ("mod") or resource packs ("resourcepack") that
// support the game version, in Modrinth's order, at most kSearchLimit. An empty query is
// sent as an empty value. An answer without "hits" gives an empty array.
Json modrinth_search(const std::string& query, const std::string& project_type,
                     const std::string& game_version,
                     const config::Endpoints& endpoints = config::endpoints());

// The versions of a project (id or slug) for the game version, Fabric ones only when
// fabric_only is set; Modrinth's order, possibly empty.
Json modrinth_project_versions(const std::string& project, const std::string& game_version,
                               bool fabric_only,
                               const config::Endpoints& endpoints = config::endpoints());

// One version record by its id (GET /v2/version/{id}).
Json modrinth_version(const std::string& version_id,
                      const config::Endpoints& endpoints = config::endpoints());

// One project record by its id or slug (GET /v2/project/{project}): its "title", "slug", ...
Json modrinth_project(const std::string& project,
                      const config::Endpoints& endpoints = config::endpoints());

// The version records of files by their SHA-1 digests (POST /v2/version_files): an object
// from each digest Modrinth knows to the version that holds that file; digests it does not
// know are absent. No request for an empty list (the answer is an empty object).
Json modrinth_versions_from_hashes(const std::vector<std::string>& sha1s,
                                   const config::Endpoints& endpoints = config::endpoints());

// The newest version of each file's project for the loaders (none: any loader) and the game
// version (POST /v2/version_files/update): an object from each SHA-1 digest Modrinth has an
// answer for to that newest version record. No request for an empty list.
Json modrinth_latest_versions_from_hashes(const std::vector<std::string>& sha1s,
                                          const std::vector<std::string>& loaders,
                                          const std::string& game_version,
                                          const config::Endpoints& endpoints = config::endpoints());

// The first file record of the version marked primary, else its first file record; none
// when the version has no files.
std::optional<Json> select_primary_file(const Json& version);

// The digest a file record lists: its SHA-512 when it has one, else its SHA-1 (lower-cased);
// none when it lists neither.
struct ListedDigest {
    net::HashAlgorithm algorithm;
    std::string hex;
    const char* label;  // "SHA-512" or "SHA-1"
};
std::optional<ListedDigest> listed_digest(const Json& file);

// Downloads a file record into the folder (created when missing) under the last path
// component of its "filename", and returns the path written. The body streams into a
// temporary file of this download's own beside the target; it is checked against the
// record's sha512 (else sha1) digest and renamed over the target only when complete and
// correct. On any failure no temporary file is left and an existing file of that name is
// unchanged.
std::filesystem::path download_to_file(const Json& file, const std::filesystem::path& folder,
                                       const config::Endpoints& endpoints = config::endpoints());

// Pixels, 8 bits per channel in the order R, G, B, A, rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// Turns encoded image bytes (PNG, JPEG, WebP, ...) into pixels; none when they are not an
// image it reads. It may also throw.
using ImageDecoder = std::function<std::optional<RgbaImage>(std::string_view bytes)>;

// The project icon at the address, decoded; none for an empty address, any status other
// than 200, a connection failure or time-out, or bytes the decoder does not take. Never
// throws and never logs.
std::optional<RgbaImage> fetch_project_icon(
    const std::string& icon_url, const ImageDecoder& decode,
    const config::Endpoints& endpoints = config::endpoints());

// A search hit's fields as the cards use them.
// The hit's slug, else its project id, else empty text.
std::string hit_slug(const Json& hit);
// The hit's project type, "resourcepack" when missing.
std::string hit_project_type(const Json& hit);
// The hit's icon address; none when missing or empty.
std::optional<std::string> hit_icon_url(const Json& hit);

// Website pages: "{site}/mod/{slug}" and "{site}/{project_type}/{slug}".
std::string mod_page_url(const std::string& slug,
                         const config::Endpoints& endpoints = config::endpoints());
std::string project_page_url(const std::string& project_type, const std::string& slug,
                             const config::Endpoints& endpoints = config::endpoints());

}  // namespace norvane::content
