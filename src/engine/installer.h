// Installing a version into a game folder: the profile, the client, the libraries and
// natives that apply on the target system, the assets and the logging configuration, laid
// out as described in layout.h. Files already present with the right size and SHA-1 are kept
// (a file a document names without SHA-1 or size, like a loader profile's maven library, is
// kept when present); everything else is fetched in parallel, verified, and only then put in
// place.
//
// The profile file (versions/<id>/<id>.json) is put in place last: an install that is cut
// short (crash, kill, failed download) leaves no profile, so the version is not listed as
// installed and the next install completes it, reusing what already arrived.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "config/endpoints.h"
#include "engine/callback.h"
#include "engine/layout.h"
#include "engine/profile.h"
#include "engine/rules.h"
#include "net/download.h"

namespace norvane::engine {

// The files the installs of one run have verified (hashed as they arrived, or found in place
// and hashed), with the size and time of last change each had then. A later install of the
// same run (a Fabric profile, whose plan lists its release's files again) counts a file still
// unchanged as verified without reading it again. Safe to share between threads.
class VerifiedFiles {
  public:
    // Whether `file` was verified with this SHA-1 (and, when given, this size) and has not
    // changed since.
    bool holds(const std::filesystem::path& file, const std::string& sha1,
               std::optional<std::uint64_t> size) const;
    // Records a file just verified against this SHA-1 or size (an empty SHA-1 and no size:
    // nothing to record).
    void add(const std::filesystem::path& file, const std::string& sha1,
             std::optional<std::uint64_t> size);

  private:
    struct Seen {
        std::string sha1;
        std::uint64_t size = 0;
        std::filesystem::file_time_type changed;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Seen> files_;  // by native path
};

struct InstallOptions {
    TargetSystem system = TargetSystem::current();  // whose rules decide the libraries
    // Parallelism, retries, time-outs; on_progress and more_items are the installer's own.
    net::DownloadOptions download;
    // Shared by the installs of one run (copies of the options share it); none: every file
    // present is checked again. install_fabric makes one for itself when none is given.
    std::shared_ptr<VerifiedFiles> verified;
};

// Installs `version` (an id of the version manifest) into `minecraft_directory`. A version
// the manifest does not list, or any version while the manifest cannot be fetched or read, is
// completed from its profile when one is installed already.
// Reports status texts, and the number of files checked so far against their total, through
// `callback`. Throws UnsafeDocumentError for a version id or a document that would write
// outside the game folder or fetch a non-http(s) address, net::DownloadError naming the file
// and host that could not be fetched, InstallError for everything else.
void install_minecraft_version(const std::string& version,
                               const std::filesystem::path& minecraft_directory,
                               const CallbackRecord& callback = {},
                               const config::Endpoints& endpoints = config::endpoints(),
                               const InstallOptions& options = {});

// Puts in place every file a profile needs besides the profile itself (client, libraries,
// natives, assets, logging configuration) for the version folder `version_id`. For loader
// profiles, pass the profile already merged with its parent.
void install_profile_files(const VersionProfile& profile, const std::string& version_id,
                           const GameLayout& layout, const CallbackRecord& callback,
                           const config::Endpoints& endpoints, const InstallOptions& options);

}  // namespace norvane::engine
