// The version profile ("versions/<id>/<id>.json"): what a version consists of and how it
// starts. Read from Mojang's profiles (old ones with "minecraftArguments" and natives
// classifiers, new ones with "arguments" and rule-guarded natives artifacts) and from loader
// profiles that name a parent in "inheritsFrom" and list plain maven libraries. The whole
// document is kept in `json`, so a child profile can be merged onto its parent and read again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace norvane::engine {

// One downloadable file as a document describes it.
struct FileDownload {
    std::string path;  // relative path, given for libraries only (may be empty)
    std::string url;   // empty: nothing to fetch
    std::string sha1;  // empty: none given
    std::optional<std::uint64_t> size;
};

struct Library {
    std::string name;                                 // maven coordinate
    nlohmann::ordered_json rules;                     // null when none
    bool has_downloads = false;                       // the entry has a "downloads" object
    std::optional<FileDownload> artifact;             // downloads.artifact
    std::map<std::string, FileDownload> classifiers;  // downloads.classifiers
    std::map<std::string, std::string> natives;       // os name -> classifier, may hold ${arch}
    std::vector<std::string> extract_exclude;         // extract.exclude: entry name prefixes
    // Libraries without "downloads" (loader profiles): repository base, and the digest and size
    // when the entry gives them.
    std::string url;
    std::string sha1;
    std::optional<std::uint64_t> size;
};

struct AssetIndexRef {
    std::string id;
    std::string url;
    std::string sha1;
    std::optional<std::uint64_t> size;
};

struct LoggingConfig {
    std::string argument;  // e.g. "-Dlog4j.configurationFile=${path}"
    std::string type;      // e.g. "log4j2-xml"
    std::string file_id;   // name in assets/log_configs
    FileDownload file;
};

struct JavaVersion {
    std::string component;  // e.g. "java-runtime-gamma"
    int major_version = 0;
};

struct VersionProfile {
    std::string id;
    std::string type;           // "release", "snapshot", ...
    std::string inherits_from;  // empty when the profile stands alone
    std::string jar;            // the version whose client jar this one runs; empty: its own
    std::string main_class;
    std::string assets;                // asset index id named by old profiles
    std::string minecraft_arguments;   // old profiles: one text of game arguments
    nlohmann::ordered_json arguments;  // new profiles: {"game": [...], "jvm": [...]}, else null
    std::optional<AssetIndexRef> asset_index;
    std::optional<FileDownload> client;  // downloads.client
    std::vector<Library> libraries;
    std::optional<LoggingConfig> logging;  // logging.client
    std::optional<JavaVersion> java_version;
    nlohmann::ordered_json json;  // the whole document
};

// Reads a profile document. Throws InstallError ("Invalid version profile <id>: ...") when a
// member has the wrong type or a library has no name. Paths and URLs are checked later, when
// they are turned into files.
VersionProfile parse_version_profile(const nlohmann::ordered_json& document);

// Reads and parses a profile file (at most kMaxVersionProfile bytes); throws InstallError naming
// the file when it cannot be read.
VersionProfile read_version_profile(const std::filesystem::path& file);

// Reads a JSON file whole, refusing one of more than `max_bytes` (document_limits.h) or nested
// too deep before reading it whole; throws InstallError naming the file.
template <class Json = nlohmann::ordered_json>
Json read_json_file(const std::filesystem::path& file, std::uint64_t max_bytes);

extern template nlohmann::json read_json_file<nlohmann::json>(const std::filesystem::path&,
                                                              std::uint64_t);
extern template nlohmann::ordered_json read_json_file<nlohmann::ordered_json>(
    const std::filesystem::path&, std::uint64_t);

}  // namespace norvane::engine
