/*
 * Downloads and installs a Java runtime into the game folder. It fetches the runtime list, finds
 * this platform's manifest, and fetches the manifest with its digest checked. It then builds the
 * runtime in a staging folder, and a single rename moves it into place. build_runtime plans the
 * files, empties the staging folder, creates directories, downloads the files, sets execute bits
 * and finally places links. A folder already at the final path counts as installed, and
 * install_runtime then returns before any network request.
 */
#include "engine/runtime_installer.h"

#include "config/escape.h"
#include "engine/document_limits.h"
#include "engine/documents.h"
#include "engine/errors.h"
#include "engine/runtime.h"
#include "engine/safe_path.h"
#include "net/download.h"
#include "net/hash.h"
#include "net/http.h"

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// GETs a document; `what` names it in failures. The digest is checked when one is given.
Json fetch_document(const std::string& url, const std::string& sha1, const std::string& what,
                    std::uint64_t max_bytes) {
    DocumentRequest document;
    document.url = url;
    document.what = what;
    document.sha1 = sha1;
    document.max_bytes = max_bytes;
    return fetch_json_document(document);
}

net::DownloadItem to_item(const RuntimeFile& file) {
    net::DownloadItem item;
    item.path = file.path;
    item.sha1 = file.sha1;
    item.size = file.size;
    // When an LZMA form is offered, it is fetched instead with the lzma transform. sha1 and size
    // stay those of the uncompressed file, and the compressed form's digest and size go into
    // raw_sha1 and raw_size.
    if (file.lzma_url.empty()) {
        item.url = file.url;
    } else {
        item.url = file.lzma_url;
        item.transform = net::Transform::lzma;
        item.raw_sha1 = file.lzma_sha1;
        item.raw_size = file.lzma_size;
    }
    return item;
}

void fetch_files(const RuntimePlan& plan, const CallbackRecord& callback,
                 const InstallOptions& options) {
    std::vector<net::DownloadItem> items;
    items.reserve(plan.files.size());
    for (const RuntimeFile& file : plan.files)
        items.push_back(to_item(file));
    // Works on a copy of the caller's download options, with more_items cleared and on_progress
    // replaced.
    net::DownloadOptions download = options.download;
    download.more_items = nullptr;
    std::size_t reported_done = 0;
    bool first = true;
    // The first report sets the maximum to files_total. Later reports are forwarded only when
    // files_done changes, so repeated reports at 3 of 40 files reach the callback once. The lambda
    // captures locals by reference and is used only during download_all.
    download.on_progress = [&](const net::DownloadProgress& p) {
        if (first)
            callback.max(static_cast<std::int64_t>(p.files_total));
        if (first || p.files_done != reported_done)
            callback.progress(static_cast<std::int64_t>(reported_done = p.files_done));
        first = false;
    };
    net::download_all(items, download);
}

// Builds the runtime in `staging` from its manifest.
void build_runtime(const Json& manifest, const fs::path& staging, const CallbackRecord& callback,
                   const config::Endpoints& endpoints, const InstallOptions& options) {
    // Planning runs before anything is removed, so a refused or malformed manifest throws while
    // the disk is still untouched.
    RuntimePlan plan = plan_runtime_files(manifest, staging, endpoints);
    std::error_code ec;
    // Clears a staging folder left by an interrupted install. A failure to clear it becomes an
    // InstallError rather than a filesystem_error.
    fs::remove_all(staging, ec);
    if (ec)
        throw InstallError("Cannot remove the unfinished runtime " + path_utf8(staging) + ": " +
                           ec.message());
    fs::create_directories(staging);
    for (const fs::path& directory : plan.directories)
        fs::create_directories(directory);
    fetch_files(plan, callback, options);
    for (const RuntimeFile& file : plan.files) {
        if (file.executable)
            mark_runtime_executable(file.path);
    }
    // Links last: a file is never written through one.
    for (const RuntimeLink& link : plan.links)
        place_runtime_link(link);
}

}  // namespace

std::string runtime_list_url(const config::Endpoints& endpoints) {
    // Only the base address comes from endpoints; the rest of the path is fixed.
    return endpoints.mojang_meta +
           "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
}

bool is_runtime_installed(const std::string& runtime, const fs::path& minecraft_directory,
                          const TargetSystem& system) {
    std::optional<std::string> platform = runtime_platform(system);
    std::error_code ec;
    // An existing folder at runtime_dir counts as installed, because that folder appears only
    // through the final rename. An error while checking it counts as not installed.
    return platform &&
           fs::is_directory(runtime_dir(GameLayout(minecraft_directory), runtime, *platform), ec);
}

void install_runtime(const std::string& runtime, const fs::path& minecraft_directory,
                     const CallbackRecord& callback, const config::Endpoints& endpoints,
                     const InstallOptions& options) {
    std::optional<std::string> platform = runtime_platform(options.system);
    if (!platform)
        throw InstallError("Mojang publishes no Java runtimes for this system");
    if (is_runtime_installed(runtime, minecraft_directory, options.system))
        return;
    GameLayout layout(minecraft_directory);
    fs::path final_dir = runtime_dir(layout, runtime, *platform);
    std::error_code ec;

    callback.status("Downloading Java runtime " + runtime + "...");
    Json list =
        fetch_document(runtime_list_url(endpoints), "", "the Java runtime list", kMaxRuntimeList);
    RuntimeManifestRef ref = find_runtime_manifest(list, *platform, runtime, endpoints);
    Json manifest = fetch_document(ref.url, ref.sha1, "the file list of Java runtime " + runtime,
                                   kMaxRuntimeManifest);

    fs::path staging = runtime_staging_dir(layout, runtime, *platform);
    try {
        build_runtime(manifest, staging, callback, endpoints, options);
        // The finished folder becomes visible at the final path in one step.
        fs::rename(staging, final_dir);
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(staging, ec);
        // If the final folder exists despite the failure, such as a rename refused because it is
        // already there, the install counts as done.
        if (fs::is_directory(final_dir, ec))
            return;  // another install finished first
        throw InstallError("Cannot install Java runtime " + runtime + ": " + e.what());
    } catch (...) {
        fs::remove_all(staging, ec);  // a failed install leaves no half-built runtime behind
        throw;
    }
    // The version text comes from the downloaded list, so its control characters are escaped
    // before it reaches the status line.
    callback.status("Installed Java runtime " + runtime + " " +
                    config::escape_control_characters(ref.version));
}

}  // namespace norvane::engine
