/*
 * Keeps one current CustomSkinLoader jar in the game folder's mods/ by asking Modrinth for the
 * project's versions for a game release. setup_custom_skin_loader lists the present jars and hands
 * them to update_skin_loader. That function fetches the version list through the launch's
 * Reachability and takes the first version's primary file. It then either finds a present jar
 * already matching the listed digest or downloads the file, and in both cases removes the other
 * jars. Every failure ends as a log line, and when no update happened the jars still present are
 * reported as kept.
 */
#include "engine/skin_loader.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "content/modrinth_client.h"
#include "engine/safe_path.h"
#include "engine/text.h"
#include "net/hash.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using content::Json;

constexpr const char* kProject = "customskinloader";

// Only the project part of the name is matched case-blind, through lower_text, so
// "CustomSkinLoader_Fabric-14.jar" passes.
bool is_skin_loader_jar(const std::string& name) {
    // The ending is compared as written: "CustomSkinLoader.JAR" is left alone.
    return lower_text(name).find(kProject) != std::string::npos && name.ends_with(".jar");
}

// Throws filesystem_error when mods/ cannot be listed. The sort makes the order, and so which
// matching jar is found first, the same from run to run.
std::vector<fs::path> skin_loader_jars(const fs::path& mods) {
    std::vector<fs::path> jars;
    for (const fs::directory_entry& entry : fs::directory_iterator(mods)) {
        if (is_skin_loader_jar(path_utf8(entry.path().filename())))
            jars.push_back(entry.path());
    }
    std::sort(jars.begin(), jars.end());
    return jars;
}

// Removes the jars other than `kept`.
void remove_old_jars(const std::vector<fs::path>& jars, const fs::path& kept,
                     const LogCallback& log) {
    // Tracks whether any jar went, so the summary line is logged once and only when something was
    // removed.
    bool removed = false;
    for (const fs::path& jar : jars) {
        if (jar == kept)
            continue;
        std::error_code error;
        // fs::remove returns false without an error when the file is already gone. Only a real
        // error is logged, and the loop goes on to the next jar.
        if (fs::remove(jar, error)) {
            removed = true;
        } else if (error) {
            log("[System Error] Could not remove old CSL file " + path_utf8(jar.filename()) + ": " +
                error.message());
        }
    }
    if (removed)
        log("[System] Removed previous version(s) of CustomSkinLoader mod.");
}

// Checks that a version carries a non-empty files array before its primary file is taken.
bool has_files(const Json& version) {
    if (!version.is_object())
        return false;
    auto files = version.find("files");
    return files != version.end() && files->is_array() && !files->empty();
}

// The name the download is written under: the record's filename after its last slash or
// backslash.
std::string target_name(const Json& file) {
    if (!file.is_object())
        throw content::ModrinthError("The file record is not a JSON object.");
    auto filename = file.find("filename");
    if (filename == file.end() || !filename->is_string())
        throw content::ModrinthError("The file record has no filename.");
    std::string name = filename->get<std::string>();
    // A filename of "dir\\csl.jar" gives "csl.jar". A filename ending in a slash or backslash
    // gives an empty name.
    auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The jar is code the game runs: it is taken only with a digest to check it against.
content::ListedDigest require_digest(const Json& file) {
    std::optional<content::ListedDigest> digest = content::listed_digest(file);
    // A digest record whose hex is empty is treated the same as no record.
    if (!digest || digest->hex.empty())
        throw content::ModrinthError(
            "The CustomSkinLoader file record lists no digest to check the download against.");
    return *digest;
}

// The present jar whose contents have the digest; none when no jar has it.
std::optional<fs::path> jar_with_digest(const std::vector<fs::path>& jars,
                                        const content::ListedDigest& digest) {
    // Jars are tried in sorted order and the first whose digest equals the listed hex wins; a read
    // error on one jar only skips that jar.
    for (const fs::path& jar : jars) {
        try {
            if (net::file_digest(jar, digest.algorithm) == digest.hex)
                return jar;
        } catch (const std::exception&) {
            // An unreadable jar is not the current one.
        }
    }
    return std::nullopt;
}

// Asks Modrinth for the current file and makes it the one jar in mods/; false when it could
// not, after logging why (the jars present are then left alone).
bool update_skin_loader(const std::string& version, const fs::path& mods,
                        const std::vector<fs::path>& present, const LogCallback& log,
                        const config::Endpoints& endpoints, Reachability& network) {
    // Runs before any request so that a launch whose network has already timed out skips Modrinth.
    // The caller turns that into a "Skipped" log line.
    network.require_answering();
    log("[System] Checking Modrinth for CustomSkinLoader compatibility with " + version + "...");
    Json versions;
    try {
        versions = network.lookup(
            [&] { return content::modrinth_project_versions(kProject, version, true, endpoints); });
    } catch (const content::ModrinthStatusError& e) {
        log("[System Warning] Modrinth API returned error status " + std::to_string(e.status()) +
            " while querying CustomSkinLoader.");
        return false;
    }
    if (versions.empty()) {
        log("[System Warning] No CustomSkinLoader version found on Modrinth for Minecraft " +
            version + " (Fabric).");
        return false;
    }
    if (!has_files(versions.front())) {
        log("[System Warning] CustomSkinLoader release had no files associated on Modrinth.");
        return false;
    }
    // Only the first version of the returned list is considered.
    Json file = *content::select_primary_file(versions.front());
    std::string filename = target_name(file);
    content::ListedDigest digest = require_digest(file);
    // A match means nothing is downloaded: the matching jar becomes the kept one and every other
    // CustomSkinLoader jar is removed.
    if (std::optional<fs::path> current = jar_with_digest(present, digest)) {
        log("[System] CustomSkinLoader is up to date: " + path_utf8(current->filename()));
        remove_old_jars(present, *current, log);
        return true;
    }
    log("[System] Downloading " + filename + " for Minecraft " + version + "...");
    fs::path written;
    try {
        // Old jars are only removed after this returns the written path, so a failed download
        // leaves the present jars untouched.
        written = network.lookup([&] { return content::download_to_file(file, mods, endpoints); });
    } catch (const content::ModrinthStatusError& e) {
        log("[System Warning] Modrinth returned status code " + std::to_string(e.status()) +
            " for mod file download.");
        return false;
    }
    log("[System] CustomSkinLoader mod successfully installed: " + path_utf8(written.filename()));
    // `present` was listed before the download. If the written path equals one of those jars, it
    // is skipped as the kept jar rather than deleted.
    remove_old_jars(present, written, log);
    return true;
}

// Lists mods/ again, since the listing made inside the try may never have happened when
// create_directories or that listing threw. Names are joined with ", ".
void report_kept(const fs::path& mods, const LogCallback& log) {
    std::string names;
    for (const fs::path& jar : skin_loader_jars(mods))
        names += (names.empty() ? "" : ", ") + path_utf8(jar.filename());
    if (!names.empty())
        log("[System] Keeping the installed CustomSkinLoader mod: " + names);
}

}  // namespace

void setup_custom_skin_loader(const std::string& version, const std::string& minecraft_dir,
                              const LogCallback& log_callback, const config::Endpoints& endpoints,
                              Reachability* network) {
    // A caller without a shared Reachability gets a fresh one for this call only.
    Reachability own;
    Reachability& launch_network = network ? *network : own;
    fs::path mods = utf8_path(minecraft_dir) / "mods";
    // Stays false on every path that did not end with a current jar in place, which is what
    // triggers the report of kept jars.
    bool updated = false;
    try {
        fs::create_directories(mods);
        updated = update_skin_loader(version, mods, skin_loader_jars(mods), log_callback, endpoints,
                                     launch_network);
    } catch (const SkippedLookupError& e) {
        log_callback(std::string("[System] Skipped checking Modrinth for CustomSkinLoader: ") +
                     e.what() + ".");
    } catch (const std::exception& e) {
        log_callback(std::string("[System Warning] CustomSkinLoader auto-download failed: ") +
                     e.what());
    }
    if (!updated) {
        // report_kept throws when mods/ cannot be listed; that is swallowed so this function never
        // fails the launch.
        try {
            report_kept(mods, log_callback);
        } catch (const std::exception&) {
            // No mods folder to list: nothing is kept.
        }
    }
}

}  // namespace norvane::engine
