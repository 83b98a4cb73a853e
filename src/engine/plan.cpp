/*
 * Builds, from a parsed profile, the list of files an install needs. plan_version_files walks the
 * client, then each applicable library's artifact and natives jar, then the logging configuration.
 * Each becomes a FileSpec through described_file or a maven path under a repository base.
 * add_unique keeps only the first spec for each target path. Every URL is rewritten onto the
 * endpoints and checked as a web address, and every relative path goes through safe_relative_path
 * or require_path_component, which throw on bad input. The asset index is planned separately by
 * plan_asset_index.
 */
#include "engine/plan.h"

#include "engine/document_limits.h"
#include "engine/errors.h"
#include "engine/maven.h"
#include "engine/safe_path.h"

#include <set>

namespace norvane::engine {
namespace {

// Rewriting comes first, so the web-address check judges the address that will actually be
// fetched.
std::string fetch_url(const std::string& url, const config::Endpoints& endpoints,
                      std::string_view what) {
    std::string mapped = endpoints.rewrite_url(url);
    return require_web_url(mapped, what);
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. With arch_bits() giving "64", "natives-windows-${arch}" becomes
// "natives-windows-64".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

std::string joined(std::string base, const std::string& path) {
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + path;
}

// A library file described by a "downloads" entry; nothing when it has no URL.
std::optional<FileSpec> described_file(const FileDownload& d, const std::string& fallback_path,
                                       const GameLayout& layout,
                                       const config::Endpoints& endpoints) {
    // An empty url means nothing to fetch. When the document gives no path, the maven path of the
    // library name is used.
    if (d.url.empty())
        return std::nullopt;
    const std::string& relative = d.path.empty() ? fallback_path : d.path;
    return FileSpec{fetch_url(d.url, endpoints, "Library address"),
                    layout.libraries_dir() / safe_relative_path(relative, "Library path"), d.sha1,
                    d.size};
}

// set::insert reports whether the path is new. A later spec for an already listed path is dropped,
// so the first one listed (client first, then libraries in profile order) wins.
void add_unique(VersionFiles& files, std::set<std::filesystem::path>& seen, FileSpec spec) {
    if (seen.insert(spec.path).second)
        files.downloads.push_back(std::move(spec));
}

}  // namespace

bool library_applies(const Library& library, const TargetSystem& system) {
    return rules_allow(library.rules, system);
}

std::optional<std::string> natives_classifier(const Library& library, const TargetSystem& system) {
    auto it = library.natives.find(system.os);
    if (it == library.natives.end())
        return std::nullopt;
    return replace_all(it->second, "${arch}", system.arch_bits());
}

std::optional<FileSpec> library_artifact(const Library& library, const GameLayout& layout,
                                         const config::Endpoints& endpoints) {
    // A library with a "downloads" object but no artifact (natives-only entries) gives nothing,
    // with no maven fallback. Without "downloads", the file comes from the library's own url or
    // mojang_libraries, with whatever sha1 and size the entry gave.
    if (library.has_downloads) {
        if (!library.artifact)
            return std::nullopt;
        return described_file(*library.artifact, maven_path(library.name), layout, endpoints);
    }
    std::string relative = maven_path(library.name);
    std::string base = library.url.empty() ? endpoints.mojang_libraries : library.url;
    return FileSpec{fetch_url(joined(base, relative), endpoints, "Library address"),
                    layout.libraries_dir() / safe_relative_path(relative, "Library path"),
                    library.sha1, library.size};
}

std::filesystem::path client_jar_path(const VersionProfile& profile, const std::string& version_id,
                                      const GameLayout& layout) {
    if (profile.jar.empty())
        return layout.client_jar(version_id);
    // A profile naming another version's jar must name a single path component, so it cannot reach
    // outside the versions folder.
    return layout.client_jar(require_path_component(profile.jar, "Client jar version"));
}

VersionFiles plan_version_files(const VersionProfile& profile, const std::string& version_id,
                                const GameLayout& layout, const TargetSystem& system,
                                const config::Endpoints& endpoints) {
    VersionFiles files;
    std::set<std::filesystem::path> seen;
    // A client entry without a URL is not planned.
    if (profile.client && !profile.client->url.empty()) {
        add_unique(files, seen,
                   {fetch_url(profile.client->url, endpoints, "Client address"),
                    client_jar_path(profile, version_id, layout), profile.client->sha1,
                    profile.client->size});
    }
    for (const Library& library : profile.libraries) {
        if (!library_applies(library, system))
            continue;
        if (auto artifact = library_artifact(library, layout, endpoints))
            add_unique(files, seen, std::move(*artifact));
        // Only libraries whose natives map has an entry for this os reach the classifier jar
        // below.
        auto classifier = natives_classifier(library, system);
        if (!classifier)
            continue;
        auto it = library.classifiers.find(*classifier);
        std::optional<FileSpec> jar;
        // A classifier listed under downloads is preferred. A library with "downloads" but no
        // matching classifier gets no natives jar. A library without "downloads" gets the maven
        // path with the classifier, with no digest and no size to check.
        if (it != library.classifiers.end()) {
            jar = described_file(it->second, maven_path(library.name, *classifier), layout,
                                 endpoints);
        } else if (!library.has_downloads) {
            std::string relative = maven_path(library.name, *classifier);
            std::string base = library.url.empty() ? endpoints.mojang_libraries : library.url;
            jar = FileSpec{fetch_url(joined(base, relative), endpoints, "Library address"),
                           layout.libraries_dir() / safe_relative_path(relative, "Library path"),
                           "", std::nullopt};
        }
        if (!jar)
            continue;
        // The unpack entry is recorded before deduplication, so a natives jar whose path was
        // already listed is still unpacked, though it is fetched only once.
        files.natives.push_back({jar->path, library.extract_exclude});
        add_unique(files, seen, std::move(*jar));
    }
    if (profile.logging && !profile.logging->file.url.empty()) {
        const LoggingConfig& logging = *profile.logging;
        add_unique(files, seen,
                   {fetch_url(logging.file.url, endpoints, "Logging configuration address"),
                    layout.log_config_path(
                        require_path_component(logging.file_id, "Logging configuration id")),
                    logging.file.sha1, logging.file.size});
    }
    return files;
}

// A profile with assetIndex {"id": "17"} gives "17". One with only "assets": "legacy" or neither
// gives "legacy".
std::string asset_index_id(const VersionProfile& profile) {
    if (profile.asset_index)
        return profile.asset_index->id;
    if (!profile.assets.empty())
        return profile.assets;
    return "legacy";
}

std::optional<FileSpec> plan_asset_index(const VersionProfile& profile, const GameLayout& layout,
                                         const config::Endpoints& endpoints) {
    if (!profile.asset_index)
        return std::nullopt;
    const AssetIndexRef& ref = *profile.asset_index;
    // Only the asset index carries max_size, since it is read whole once in place.
    return FileSpec{fetch_url(ref.url, endpoints, "Asset index address"),
                    layout.asset_index_path(require_path_component(ref.id, "Asset index id")),
                    ref.sha1, ref.size, kMaxAssetIndex};
}

}  // namespace norvane::engine
