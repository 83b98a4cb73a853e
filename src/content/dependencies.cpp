/*
 * Installs the required Modrinth dependencies of a chosen mod version into the mods folder, and
 * warns about incompatible mods that are installed. Resolver first identifies the installed files
 * by digest in one request. It then drains a queue breadth-first: each required dependency is
 * resolved, downloaded, and its own dependencies queued one level deeper; each incompatible one is
 * matched against the installed files. Seen-sets for projects, versions and warnings keep each
 * case handled once, limits on depth and fetch count bound the walk, and each result goes into a
 * DependencyReport and, when a log callback is given, the log.
 */
#include "content/dependencies.h"

#include <deque>
#include <optional>
#include <set>

#include "platform/paths.h"

namespace norvane::content {
namespace {

// Elements of one version's dependency list that are looked at; the rest are ignored.
constexpr std::size_t kMaxListed = 256;

// This returns an empty string for a non-object record, a missing key or a non-string value.
std::string text_of(const Json& record, const char* key) {
    if (!record.is_object())
        return {};
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The part of a file name after its last slash or backslash.
std::string last_component(const std::string& name) {
    // For example, "mods/sub\\a.jar" gives "a.jar", and a trailing slash gives "".
    const auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

bool acts_on(const Json& dependency) {
    const std::string type = text_of(dependency, "dependency_type");
    // Every other dependency type is ignored, both when queueing and in names_dependencies.
    return type == "required" || type == "incompatible";
}

struct Pending {
    Json dependency;
    std::string parent;  // the title of the mod that names it
    // Depth 1 is a direct dependency of the chosen version.
    int depth = 1;
};

class Resolver {
  public:
    // The caller's digest cache is used when one is given, otherwise the resolver's own; duplicate
    // installed names merge in the set.
    explicit Resolver(const DependencyPass& pass)
        : pass_(pass),
          digests_(pass.digests != nullptr ? pass.digests : &own_digests_),
          names_(pass.installed_names.begin(), pass.installed_names.end()) {}

    DependencyReport run(const Json& chosen) {
        // Without a dependency that acts, the report stays default, with checked unset, and
        // nothing is requested.
        if (!names_dependencies(chosen))
            return {};
        report_.checked = true;
        // Marking the chosen version as seen makes a dependency cycle back to it end quietly.
        remember(text_of(chosen, "project_id"), text_of(chosen, "id"));
        learn_installed();
        enqueue(chosen, pass_.mod_title, 1);
        while (!queue_.empty()) {
            Pending next = std::move(queue_.front());
            queue_.pop_front();
            if (text_of(next.dependency, "dependency_type") == "required")
                install(next);
            else
                check_incompatible(next);
        }
        return std::move(report_);
    }

  private:
    void log(const std::string& line) const {
        if (pass_.log)
            pass_.log(line);
    }

    // The installed mods as Modrinth knows them: one request for the whole pass.
    void learn_installed() {
        try {
            const std::vector<std::string> names(names_.begin(), names_.end());
            // A failure does not end the pass: its text is kept, and each required dependency that
            // would be fetched is later reported missing with it.
            const auto files =
                digest_files(pass_.mods_folder, stamp_files(pass_.mods_folder, names), *digests_);
            known_ = identify_files(files, pass_.endpoints);
            projects_ = known_.project_ids();
        } catch (const std::exception& e) {
            unknown_installed_ = std::string("could not check the installed mods: ") + e.what();
        }
    }

    void enqueue(const Json& version, const std::string& title, int depth) {
        auto list = version.find("dependencies");
        if (list == version.end() || !list->is_array())
            return;
        std::size_t looked_at = 0;
        for (const Json& dependency : *list) {
            // The count includes ignored elements, so only the first 256 entries are scanned.
            if (++looked_at > kMaxListed)
                break;
            if (acts_on(dependency))
                queue_.push_back({dependency, title, depth});
        }
    }

    // Marks a project and a version as handled; false when either was handled already.
    bool remember(const std::string& project, const std::string& version) {
        // Both sets are updated even when the result is false. For example, with project P seen
        // and version V new, the call returns false but V is now recorded.
        const bool seen = (!project.empty() && projects_seen_.contains(project)) ||
                          (!version.empty() && versions_seen_.contains(version));
        if (!project.empty())
            projects_seen_.insert(project);
        if (!version.empty())
            versions_seen_.insert(version);
        return !seen;
    }

    // The project's title, else its slug, else the id itself.
    std::string title_of(const std::string& project) const {
        try {
            // Each call is one request; on any failure the id is used as the name.
            const Json record = modrinth_project(project, pass_.endpoints);
            if (std::string title = text_of(record, "title"); !title.empty())
                return title;
            if (std::string slug = text_of(record, "slug"); !slug.empty())
                return slug;
        } catch (const std::exception&) {
            // The name only serves the messages: the id stands in.
        }
        return project;
    }

    void missing(const Pending& from, const std::string& name, const std::string& reason) {
        log("[Modrinth Error] Required dependency " + name + " of '" + from.parent +
            "' could not be installed: " + reason);
        report_.missing.push_back({name, reason});
    }

    // The version that the dependency names: its own, or the project's newest for Fabric
    // and the release.
    Json resolve(const std::string& project, const std::string& version_id) const {
        // An explicit version id wins; otherwise the first entry returned for the project and game
        // version is used.
        if (!version_id.empty())
            return modrinth_version(version_id, pass_.endpoints);
        Json versions =
            modrinth_project_versions(project, pass_.game_version, true, pass_.endpoints);
        if (versions.empty() || !versions.front().is_object())
            throw ModrinthError("No compatible version found for Minecraft " + pass_.game_version +
                                "!");
        return std::move(versions.front());
    }

    void install(const Pending& from) {
        const std::string project = text_of(from.dependency, "project_id");
        const std::string version_id = text_of(from.dependency, "version_id");
        const std::string file_name = last_component(text_of(from.dependency, "file_name"));
        // A file already in the folder is skipped without marking its project or version as seen.
        if (!file_name.empty() && names_.contains(file_name))
            return;
        if (project.empty() && version_id.empty()) {
            if (!file_name.empty()) {
                log("[System] Skipped required dependency " + file_name + " of '" + from.parent +
                    "': it names no Modrinth project.");
            }
            return;
        }
        // Projects already handled in this pass or already installed are skipped silently.
        if (!remember(project, version_id) || projects_.contains(project))
            return;
        std::string name = project.empty() ? version_id : project;
        // Nothing is downloaded while the installed mods are unidentified, since an installed copy
        // could not be ruled out.
        if (unknown_installed_) {
            missing(from, name, *unknown_installed_);
            return;
        }
        // fetched_ is raised before the attempt, so failed downloads also count toward
        // kMaxDependencies.
        if (from.depth > kMaxDependencyDepth || fetched_ >= kMaxDependencies) {
            missing(from, name, "too many nested dependencies");
            return;
        }
        ++fetched_;
        try {
            if (!project.empty())
                name = title_of(project);
            const Json version = resolve(project, version_id);
            const std::string owner = text_of(version, "project_id");
            // A dependency given only by version learns its project here, and that project is
            // checked against the seen and installed sets again.
            if (project.empty() && !owner.empty()) {
                if (!remember(owner, {}) || projects_.contains(owner))
                    return;
                name = title_of(owner);
            }
            remember({}, text_of(version, "id"));
            const std::optional<Json> file = select_primary_file(version);
            if (!file)
                throw ModrinthError("No downloadable files found in version release.");
            // A file of the same name already in the folder ends the step without a download.
            if (names_.contains(last_component(text_of(*file, "filename"))))
                return;
            const std::string written = platform::path_to_utf8(
                download_to_file(*file, pass_.mods_folder, pass_.endpoints).filename());
            log("[System] Installed required dependency " + name + ": " + written);
            report_.installed.push_back(written);
            // Adding the written name and its project makes later dependencies on the same mod
            // skip.
            names_.insert(written);
            if (!owner.empty())
                projects_.insert(owner);
            // The new version's dependencies are queued one level deeper under its own name.
            enqueue(version, name, from.depth + 1);
        } catch (const std::exception& e) {
            // Any failure here (lookup, no file, download) becomes a missing entry, and the queue
            // continues.
            missing(from, name, e.what());
        }
    }

    void check_incompatible(const Pending& from) {
        // The Modrinth mapping is preferred; a plain file name present in the folder is the
        // fallback, and each file is warned about once.
        std::string file = known_.file_of(text_of(from.dependency, "project_id"),
                                          text_of(from.dependency, "version_id"));
        const std::string file_name = last_component(text_of(from.dependency, "file_name"));
        if (file.empty() && !file_name.empty() && names_.contains(file_name))
            file = file_name;
        if (file.empty() || warned_.contains(file))
            return;
        warned_.insert(file);
        log("[System Warning] '" + from.parent + "' is incompatible with the installed mod " +
            file + ".");
        report_.incompatible.push_back(file);
    }

    const DependencyPass& pass_;
    DigestCache own_digests_;
    DigestCache* digests_;
    std::set<std::string> names_;     // files of the mods folder, the ones written included
    KnownFiles known_;                // as Modrinth mapped them at the start
    std::set<std::string> projects_;  // installed projects, the ones written included
    std::optional<std::string> unknown_installed_;
    std::set<std::string> projects_seen_;
    std::set<std::string> versions_seen_;
    std::set<std::string> warned_;
    std::deque<Pending> queue_;
    int fetched_ = 0;
    DependencyReport report_;
};

}  // namespace

bool names_dependencies(const Json& version) {
    if (!version.is_object())
        return false;
    auto list = version.find("dependencies");
    if (list == version.end() || !list->is_array())
        return false;
    // Unlike enqueue, this scans the whole list, beyond the first 256 elements.
    for (const Json& dependency : *list) {
        if (acts_on(dependency))
            return true;
    }
    return false;
}

DependencyReport install_required_dependencies(const Json& chosen_version,
                                               const DependencyPass& pass) {
    // A fresh Resolver per call, so seen-sets and fetch counts never carry over between calls.
    return Resolver(pass).run(chosen_version);
}

}  // namespace norvane::content
