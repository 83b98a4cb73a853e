// What Modrinth knows about the files installed in a folder of the game folder: their SHA-1
// digests (each file read once while it stays unchanged), the versions and projects Modrinth
// maps them to, the newer versions it offers, and the replacement of a file by a newer one.
// Qt-free; the caller decides which entries of the folder count as installed files.
//
// Names are plain entry names of the folder, UTF-8 on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/modrinth_client.h"

namespace norvane::content {

// A file's name, size and modification time: while these stay the same, its content is taken
// to be the same.
struct FileStamp {
    std::string name;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;

    bool operator==(const FileStamp&) const = default;
};

// The stamps of the named regular files of the folder, in the order given; names that are
// not regular files (sub-folders, entries gone meanwhile) are left out.
std::vector<FileStamp> stamp_files(const std::filesystem::path& folder,
                                   const std::vector<std::string>& names);

// SHA-1 digests of files, remembered by path and stamp, so that a file is read once while it
// stays unchanged. Safe to use from several threads at once.
class DigestCache {
  public:
    // The SHA-1 of the stamped file of the folder, in lower-case hex. Throws
    // std::runtime_error when the file cannot be read.
    std::string sha1(const std::filesystem::path& folder, const FileStamp& stamp);

  private:
    struct Known {
        FileStamp stamp;
        std::string sha1;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Known> known_;
};

struct InstalledFile {
    std::string name;
    std::string sha1;

    bool operator==(const InstalledFile&) const = default;
};

// The digests of the stamped files; a file that cannot be read is left out.
std::vector<InstalledFile> digest_files(const std::filesystem::path& folder,
                                        const std::vector<FileStamp>& stamps, DigestCache& cache);

// The installed files that Modrinth knows, each with the version record that holds it.
struct KnownFiles {
    std::map<std::string, Json> versions;  // by file name

    std::set<std::string> project_ids() const;
    // The name of an installed file of the project, or of exactly the version when version_id
    // is not empty; empty text when there is none.
    std::string file_of(std::string_view project_id, std::string_view version_id = {}) const;
};

// The files that a POST /v2/version_files answer maps to a version record.
KnownFiles match_known_files(const std::vector<InstalledFile>& files, const Json& answer);

// Asks Modrinth (one POST /v2/version_files, none for no files) which of the files it knows.
// Throws ModrinthError or ModrinthStatusError.
KnownFiles identify_files(const std::vector<InstalledFile>& files,
                          const config::Endpoints& endpoints = config::endpoints());

// An installed file for which Modrinth offers a newer version.
struct Update {
    std::string name;  // the installed file
    std::string sha1;  // its digest
    Json version;      // the newer version record

    bool operator==(const Update&) const = default;
};

// The updates in a POST /v2/version_files/update answer, in the order of the files. A known
// file has one when the answer's version for its digest is another version than the file's
// own, holds no file with the same digest, has a file to download and, when both records carry
// a publication date, was published later (a newest version for another release that is older
// than the file is no update).
std::vector<Update> find_updates(const std::vector<InstalledFile>& files, const KnownFiles& known,
                                 const Json& answer);

// Asks Modrinth (one POST /v2/version_files/update with the known files' digests, none when no
// file is known) for the newest versions for the loaders (none: any) and the game version.
// Throws ModrinthError or ModrinthStatusError.
std::vector<Update> check_updates(const std::vector<InstalledFile>& files, const KnownFiles& known,
                                  const std::vector<std::string>& loaders,
                                  const std::string& game_version,
                                  const config::Endpoints& endpoints = config::endpoints());

// Replaces the installed file by the update's primary file: the new file is downloaded with
// the verified download into the folder, and only then is the old file removed (unless the
// new file took its name, or it is gone already). Returns the new file's name. Throws what
// download_to_file throws, ModrinthError when the version has no file, and ModrinthError when
// the old file cannot be removed (the new one stays).
std::string apply_update(const std::filesystem::path& folder, const Update& update,
                         const config::Endpoints& endpoints = config::endpoints());

}  // namespace norvane::content
