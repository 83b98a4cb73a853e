#include "engine/installer.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "engine/assets.h"
#include "engine/catalogue.h"
#include "engine/document_limits.h"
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
    item.max_size = spec.max_size;
    return item;
}

// A file named without digest or size (maven libraries of loader profiles) that is already
// there: it cannot be checked, and a maven release never changes, so it is kept.
bool kept_unverified(const FileSpec& spec) {
    std::error_code ec;
    return spec.sha1.empty() && !spec.size && fs::is_regular_file(spec.path, ec);
}

// Downloads the files, and those `more` works out meanwhile, reporting verified files
// against their total. Files the run verified before count as done at once; the others are
// recorded once verified.
void fetch(const std::vector<FileSpec>& files, const CallbackRecord& callback,
           const InstallOptions& options, std::function<std::vector<FileSpec>()> more = nullptr) {
    std::mutex known_mutex;  // `more` runs on a thread of its own
    std::unordered_set<std::string> known;
    auto unverified = [&](const std::vector<FileSpec>& specs) {
        std::vector<net::DownloadItem> items;
        items.reserve(specs.size());
        for (const FileSpec& spec : specs) {
            if (options.verified && options.verified->holds(spec.path, spec.sha1, spec.size)) {
                std::lock_guard lock(known_mutex);
                known.insert(spec.path.string());
            } else {
                items.push_back(to_item(spec));
            }
        }
        return items;
    };
    auto known_count = [&] {
        std::lock_guard lock(known_mutex);
        return known.size();
    };
    std::vector<net::DownloadItem> items = unverified(files);
    std::vector<net::DownloadItem> later;  // `more`'s items; read once its thread has ended
    net::DownloadOptions download = options.download;
    download.more_items = nullptr;
    if (more) {
        download.more_items = [&, more = std::move(more)] {
            later = unverified(more());
            return later;
        };
    }
    std::size_t reported_total = 0, reported_done = 0;
    bool first = true;
    download.on_progress = [&](const net::DownloadProgress& p) {
        const std::size_t counted = known_count();
        std::size_t total = p.files_total + counted, done = p.files_done + counted;
        if (first || total != reported_total)
            callback.max(static_cast<std::int64_t>(reported_total = total));
        if (first || done != reported_done)
            callback.progress(static_cast<std::int64_t>(reported_done = done));
        first = false;
    };
    net::download_all(items, download);
    if (!options.verified)
        return;
    std::unordered_set<std::string> recorded;  // items sharing a path: the first one counts
    for (const auto* batch : {&items, &later}) {
        for (const net::DownloadItem& item : *batch) {
            if (recorded.insert(item.path.string()).second)
                options.verified->add(item.path, item.sha1, item.size);
        }
    }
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
    AssetIndex index =
        parse_asset_index(read_json_file<nlohmann::json>(index_file->path, kMaxAssetIndex));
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
    try {
        fetch({FileSpec{url, staged, record.sha1, std::nullopt, kMaxVersionProfile}}, callback,
              options);
    } catch (const net::DownloadError& e) {
        // Named by the release and its address: the staged file is ours, not the player's.
        throw net::DownloadError(
            "Failed to download the profile of " + record.id + " from " + url + ": " + e.cause(),
            e.cause());
    }
    return read_version_profile(staged);
}

}  // namespace

bool VerifiedFiles::holds(const fs::path& file, const std::string& sha1,
                          std::optional<std::uint64_t> size) const {
    std::error_code ec;
    std::uint64_t now_size = fs::file_size(file, ec);
    if (ec)
        return false;
    fs::file_time_type now_changed = fs::last_write_time(file, ec);
    if (ec || (size && *size != now_size))
        return false;
    std::lock_guard lock(mutex_);
    auto it = files_.find(file.string());
    return it != files_.end() && it->second.sha1 == sha1 && it->second.size == now_size &&
           it->second.changed == now_changed;
}

void VerifiedFiles::add(const fs::path& file, const std::string& sha1,
                        std::optional<std::uint64_t> size) {
    if (sha1.empty() && !size)
        return;
    std::error_code ec;
    Seen seen{sha1, fs::file_size(file, ec), {}};
    if (!ec)
        seen.changed = fs::last_write_time(file, ec);
    if (ec || (size && *size != seen.size))
        return;
    std::lock_guard lock(mutex_);
    files_[file.string()] = std::move(seen);
}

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
    fs::path installed = layout.profile_path(version);
    std::vector<VersionRecord> records;
    try {
        records = get_version_list(endpoints);
    } catch (const InstallError&) {
        std::error_code ec;
        if (!fs::is_regular_file(installed, ec))
            throw;  // an installed release is completed from its own profile without the list
    }
    const VersionRecord* record = find_record(records, version);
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
