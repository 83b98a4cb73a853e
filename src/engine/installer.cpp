#include "engine/installer.h"

#include <algorithm>
#include <fstream>

#include "engine/assets.h"
#include "engine/catalogue.h"
#include "engine/errors.h"
#include "engine/plan.h"
#include "engine/safe_path.h"
#include "engine/unzip.h"
#include "net/hash.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;

net::DownloadItem to_item(const FileSpec& spec) {
    net::DownloadItem item;
    item.url = spec.url;
    item.path = spec.path;
    item.sha1 = spec.sha1;
    item.size = spec.size;
    return item;
}

// A file named without digest or size (maven libraries of loader profiles) that is already
// there: it cannot be checked, and a maven release never changes, so it is kept.
bool kept_unverified(const FileSpec& spec) {
    std::error_code ec;
    return spec.sha1.empty() && !spec.size && fs::is_regular_file(spec.path, ec);
}

std::vector<net::DownloadItem> to_items(const std::vector<FileSpec>& files) {
    std::vector<net::DownloadItem> items;
    items.reserve(files.size());
    std::transform(files.begin(), files.end(), std::back_inserter(items), to_item);
    return items;
}

// Downloads the files, and those `more` works out meanwhile, reporting verified files
// against their total.
void fetch(const std::vector<FileSpec>& files, const CallbackRecord& callback,
           const InstallOptions& options, std::function<std::vector<FileSpec>()> more = nullptr) {
    std::vector<net::DownloadItem> items = to_items(files);
    net::DownloadOptions download = options.download;
    download.more_items = nullptr;
    if (more)
        download.more_items = [more = std::move(more)] { return to_items(more()); };
    std::size_t reported_total = 0, reported_done = 0;
    bool first = true;
    download.on_progress = [&](const net::DownloadProgress& p) {
        if (first || p.files_total != reported_total)
            callback.max(static_cast<std::int64_t>(reported_total = p.files_total));
        if (first || p.files_done != reported_done)
            callback.progress(static_cast<std::int64_t>(reported_done = p.files_done));
        first = false;
    };
    net::download_all(items, download);
}

bool present_with(const fs::path& file, const std::string& sha1, std::uint64_t size) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != size || ec)
        return false;
    try {
        return net::file_digest(file, net::HashAlgorithm::sha1) == sha1;
    } catch (const std::exception&) {
        return false;
    }
}

// Copies objects under their names for the old asset layouts, replacing wrong copies.
void copy_assets(const std::vector<AssetCopy>& copies) {
    for (const AssetCopy& copy : copies) {
        if (present_with(copy.to, copy.sha1, copy.size))
            continue;
        fs::path temp = copy.to;
        temp += ".copying";
        try {
            fs::create_directories(copy.to.parent_path());
            fs::copy_file(copy.from, temp, fs::copy_options::overwrite_existing);
            fs::rename(temp, copy.to);
        } catch (const fs::filesystem_error& e) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw InstallError("Cannot copy asset " + path_utf8(copy.to) + ": " + e.what());
        }
    }
}

// The asset objects of the profile (and the copies the old layouts need), from its asset
// index, fetched first. Reports nothing: it runs beside the downloads of the other files.
std::vector<FileSpec> asset_files(const VersionProfile& profile, const GameLayout& layout,
                                  const config::Endpoints& endpoints, const InstallOptions& options,
                                  std::vector<AssetCopy>& copies) {
    std::optional<FileSpec> index_file = plan_asset_index(profile, layout, endpoints);
    if (!index_file)
        return {};
    fetch({*index_file}, {}, options);
    std::ifstream in(index_file->path, std::ios::binary);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw InstallError("Cannot read asset index " + path_utf8(index_file->path) + ": " +
                           e.what());
    }
    AssetIndex index = parse_asset_index(document);
    copies = plan_asset_copies(index, asset_index_id(profile), layout);
    return plan_asset_objects(index, layout, endpoints);
}

const VersionRecord* find_record(const std::vector<VersionRecord>& records,
                                 const std::string& version) {
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const VersionRecord& r) { return r.id == version; });
    return it == records.end() ? nullptr : &*it;
}

// Fetches the profile of a manifest version to `staged`, starting from an installed copy.
VersionProfile fetch_profile(const VersionRecord& record, const fs::path& installed,
                             const fs::path& staged, const CallbackRecord& callback,
                             const config::Endpoints& endpoints, const InstallOptions& options) {
    std::string url = require_web_url(endpoints.rewrite_url(record.url), "Version profile address");
    std::error_code ec;
    if (fs::exists(installed, ec))
        fs::rename(installed, staged);
    callback.status("Downloading version profile " + record.id + "...");
    fetch({FileSpec{url, staged, record.sha1, std::nullopt}}, callback, options);
    return read_version_profile(staged);
}

}  // namespace

void install_profile_files(const VersionProfile& profile, const std::string& version_id,
                           const GameLayout& layout, const CallbackRecord& callback,
                           const config::Endpoints& endpoints, const InstallOptions& options) {
    require_path_component(version_id, "Version id");
    VersionFiles files = plan_version_files(profile, version_id, layout, options.system, endpoints);
    std::erase_if(files.downloads, kept_unverified);
    // The asset index is fetched and read, and its objects checked, while the client and the
    // libraries download; the objects then join the same downloads.
    std::vector<AssetCopy> copies;
    callback.status("Downloading files of " + version_id + "...");
    fetch(files.downloads, callback, options, [&] {
        std::vector<FileSpec> objects = asset_files(profile, layout, endpoints, options, copies);
        std::erase_if(objects, kept_unverified);
        return objects;
    });

    fs::create_directories(layout.natives_dir(version_id));
    if (!files.natives.empty())
        callback.status("Unpacking natives...");
    for (const NativesJar& jar : files.natives)
        extract_natives(jar.jar, layout.natives_dir(version_id), jar.exclude);
    if (!copies.empty()) {
        callback.status("Copying assets...");
        copy_assets(copies);
    }
}

void install_minecraft_version(const std::string& version, const fs::path& minecraft_directory,
                               const CallbackRecord& callback, const config::Endpoints& endpoints,
                               const InstallOptions& options) {
    require_path_component(version, "Version id");
    GameLayout layout(minecraft_directory);
    callback.status("Reading the version list...");
    std::vector<VersionRecord> records = get_version_list(endpoints);
    const VersionRecord* record = find_record(records, version);
    fs::path installed = layout.profile_path(version);
    fs::path staged = installed;
    staged += ".pending";

    VersionProfile profile;
    if (record) {
        profile = fetch_profile(*record, installed, staged, callback, endpoints, options);
    } else if (fs::exists(installed)) {
        profile = read_version_profile(installed);
    } else {
        throw InstallError("Version " + version + " was not found in the version list");
    }
    install_profile_files(profile, version, layout, callback, endpoints, options);
    if (record)
        fs::rename(staged, installed);
    callback.status("Installed " + version);
}

}  // namespace norvane::engine
