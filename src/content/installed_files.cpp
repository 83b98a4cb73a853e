/*
 * Computes SHA-1 digests of named files in a folder, asks Modrinth which versions those digests
 * belong to, finds newer versions for them, and replaces a file by its newer one. Data takes this
 * path: stamp_files turns names into name, size and time stamps; digest_files turns stamps into
 * InstalledFile digests through a DigestCache; identify_files maps the digests to version records
 * held in KnownFiles; check_updates and find_updates compare those records with Modrinth's newest
 * ones; and apply_update downloads a replacement. The DigestCache is the only state shared between
 * calls, and its mutex guards only the map, never the reading of a file.
 */
#include "content/installed_files.h"

#include <system_error>

#include "net/hash.h"
#include "platform/paths.h"

namespace norvane::content {
namespace {

namespace fs = std::filesystem;

// Returns empty text for a record that is not an object, a missing key or a value that is not a
// string, so callers compare results without type checks and treat empty text as "no value".
std::string text_of(const Json& record, const char* key) {
    if (!record.is_object())
        return {};
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True when one of the version's files has the digest.
bool holds_file(const Json& version, const std::string& sha1) {
    auto files = version.find("files");
    if (files == version.end() || !files->is_array())
        return false;
    for (const Json& file : *files) {
        // contains() is checked first because operator[] on a const Json needs the key to be
        // present; a "hashes" value that is not an object makes text_of return empty text, so it
        // never matches.
        if (file.is_object() && file.contains("hashes") && text_of(file["hashes"], "sha1") == sha1)
            return true;
    }
    return false;
}

// Publication times compared to the second ("2023-12-20T22:19:35.442632Z"); true when either
// has no usable date, since nothing then speaks against the newer version.
bool published_later(const Json& newer, const Json& older) {
    const std::string a = text_of(newer, "date_published");
    const std::string b = text_of(older, "date_published");
    // Nineteen characters cover "YYYY-MM-DDTHH:MM:SS". Because the fields have a fixed width,
    // comparing the text orders the times: for example, "2023-12-20T22:19:35" compares greater
    // than "2023-12-20T22:19:34".
    constexpr std::size_t kToTheSecond = 19;
    if (a.size() < kToTheSecond || b.size() < kToTheSecond)
        return true;
    // Times that are equal to the second give false, so a version published in the same second as
    // the file's own does not count as newer.
    return a.compare(0, kToTheSecond, b, 0, kToTheSecond) > 0;
}

bool is_plain_name(const std::string& name) {
    // The string_view is given a length of 4 so that the embedded NUL is counted; a plain literal
    // would end at the "\0". Without separators or a colon, the name cannot reach outside the
    // folder.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

}  // namespace

std::vector<FileStamp> stamp_files(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<FileStamp> stamps;
    stamps.reserve(names.size());
    for (const std::string& name : names) {
        // Names are UTF-8 on every system, so they go through path_from_utf8 rather than a plain
        // path constructor.
        const fs::path path = folder / platform::path_from_utf8(name);
        std::error_code ec;
        // The error_code overloads make a missing entry, a sub-folder or an unreadable entry a
        // skip rather than an exception.
        if (!fs::is_regular_file(path, ec))
            continue;
        FileStamp stamp{name, fs::file_size(path, ec), {}};
        if (ec)
            continue;
        // A stamp is kept only when all three reads succeed; a file removed between two of these
        // calls is left out.
        stamp.modified = fs::last_write_time(path, ec);
        if (!ec)
            stamps.push_back(std::move(stamp));
    }
    return stamps;
}

std::string DigestCache::sha1(const fs::path& folder, const FileStamp& stamp) {
    const fs::path path = folder / platform::path_from_utf8(stamp.name);
    {
        std::lock_guard lock(mutex_);
        auto it = known_.find(path);
        // Only a full stamp match reuses the digest. A file rewritten with the same size but a new
        // modification time is read again.
        if (it != known_.end() && it->second.stamp == stamp)
            return it->second.sha1;
    }
    // Read outside the lock: other files are hashed meanwhile.
    std::string digest = net::file_digest(path, net::HashAlgorithm::sha1);
    std::lock_guard lock(mutex_);
    // Overwrites any earlier entry for the path, so the cache holds one stamp per path.
    known_[path] = Known{stamp, digest};
    return digest;
}

std::vector<InstalledFile> digest_files(const fs::path& folder,
                                        const std::vector<FileStamp>& stamps, DigestCache& cache) {
    std::vector<InstalledFile> files;
    files.reserve(stamps.size());
    for (const FileStamp& stamp : stamps) {
        try {
            // The exception from sha1 is caught for each file, so one unreadable file does not
            // drop the others.
            files.push_back({stamp.name, cache.sha1(folder, stamp)});
        } catch (const std::exception&) {
            // Unreadable now (removed, locked): it is simply not identified.
        }
    }
    return files;
}

std::set<std::string> KnownFiles::project_ids() const {
    std::set<std::string> ids;
    for (const auto& [name, version] : versions) {
        // Records without a project_id are skipped, and the set merges files of the same project.
        if (std::string id = text_of(version, "project_id"); !id.empty())
            ids.insert(std::move(id));
    }
    return ids;
}

std::string KnownFiles::file_of(std::string_view project_id, std::string_view version_id) const {
    for (const auto& [name, version] : versions) {
        // A non-empty version_id decides the match on its own. When both ids are empty, nothing
        // matches. The first match in the map's name order is returned.
        const bool matches =
            version_id.empty() ? !project_id.empty() && text_of(version, "project_id") == project_id
                               : text_of(version, "id") == version_id;
        if (matches)
            return name;
    }
    return {};
}

KnownFiles match_known_files(const std::vector<InstalledFile>& files, const Json& answer) {
    KnownFiles known;
    if (!answer.is_object())
        return known;
    for (const InstalledFile& file : files) {
        // The answer is keyed by digest. A digest that Modrinth does not know is absent, so its
        // file is left out. Two files with the same digest both map to the same record.
        auto it = answer.find(file.sha1);
        if (it != answer.end() && it->is_object())
            known.versions[file.name] = *it;
    }
    return known;
}

KnownFiles identify_files(const std::vector<InstalledFile>& files,
                          const config::Endpoints& endpoints) {
    std::vector<std::string> digests;
    digests.reserve(files.size());
    for (const InstalledFile& file : files)
        digests.push_back(file.sha1);
    // An empty digest list makes no request and yields an empty object, so the result is an empty
    // KnownFiles.
    return match_known_files(files, modrinth_versions_from_hashes(digests, endpoints));
}

std::vector<Update> find_updates(const std::vector<InstalledFile>& files, const KnownFiles& known,
                                 const Json& answer) {
    std::vector<Update> updates;
    if (!answer.is_object())
        return updates;
    for (const InstalledFile& file : files) {
        auto own = known.versions.find(file.name);
        auto newest = answer.find(file.sha1);
        if (own == known.versions.end() || newest == answer.end() || !newest->is_object())
            continue;
        const std::string newest_id = text_of(*newest, "id");
        // A candidate is skipped when it has no id, is the file's own version, already holds a
        // file with this exact digest, has nothing to download, or was not published later.
        if (newest_id.empty() || newest_id == text_of(own->second, "id") ||
            holds_file(*newest, file.sha1) || !select_primary_file(*newest) ||
            !published_later(*newest, own->second)) {
            continue;
        }
        updates.push_back({file.name, file.sha1, *newest});
    }
    return updates;
}

std::vector<Update> check_updates(const std::vector<InstalledFile>& files, const KnownFiles& known,
                                  const std::vector<std::string>& loaders,
                                  const std::string& game_version,
                                  const config::Endpoints& endpoints) {
    std::vector<std::string> digests;
    for (const InstalledFile& file : files) {
        // Only known files are sent, because only they have an own record that an answer can be
        // compared with.
        if (known.versions.contains(file.name))
            digests.push_back(file.sha1);
    }
    if (digests.empty())
        return {};
    return find_updates(
        files, known,
        modrinth_latest_versions_from_hashes(digests, loaders, game_version, endpoints));
}

std::string apply_update(const fs::path& folder, const Update& update,
                         const config::Endpoints& endpoints) {
    // The name is checked before downloading, so a name that could leave the folder costs no
    // download and removes nothing.
    if (!is_plain_name(update.name))
        throw ModrinthError("'" + update.name + "' is not a file of the folder.");
    const std::optional<Json> file = select_primary_file(update.version);
    if (!file)
        throw ModrinthError("No downloadable files found in version release.");
    const fs::path written = download_to_file(*file, folder, endpoints);
    const fs::path old = folder / platform::path_from_utf8(update.name);
    std::error_code ec;
    // When the old file is gone, equivalent fails and returns false. ec is then cleared, and
    // remove reports no error for a missing file. When the download took the old file's name, both
    // paths are the same file, and it is kept.
    if (!fs::equivalent(written, old, ec)) {
        ec.clear();
        fs::remove(old, ec);
        if (ec) {
            throw ModrinthError(
                "The new file " + platform::path_to_utf8(written.filename()) +
                " is installed, but the old file could not be removed: " + ec.message());
        }
    }
    return platform::path_to_utf8(written.filename());
}

}  // namespace norvane::content
