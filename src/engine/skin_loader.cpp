#include "engine/skin_loader.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "content/modrinth_client.h"
#include "engine/safe_path.h"
#include "engine/text.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using content::Json;

constexpr const char* kProject = "customskinloader";

bool is_skin_loader_jar(const std::string& name) {
    // The ending is compared as written: "CustomSkinLoader.JAR" is left alone.
    return lower_text(name).find(kProject) != std::string::npos && name.ends_with(".jar");
}

void remove_old_jars(const fs::path& mods, const LogCallback& log) {
    std::vector<fs::path> old_jars;
    for (const fs::directory_entry& entry : fs::directory_iterator(mods)) {
        if (is_skin_loader_jar(path_utf8(entry.path().filename())))
            old_jars.push_back(entry.path());
    }
    bool removed = false;
    for (const fs::path& jar : old_jars) {
        std::error_code error;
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
    auto cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The jar is code the game runs: it is taken only with a digest to check it against.
void require_digest(const Json& file) {
    auto hashes = file.find("hashes");
    if (hashes != file.end() && hashes->is_object()) {
        for (const char* algorithm : {"sha512", "sha1"}) {
            auto digest = hashes->find(algorithm);
            if (digest != hashes->end() && digest->is_string() &&
                !digest->get<std::string>().empty())
                return;
        }
    }
    throw content::ModrinthError(
        "The CustomSkinLoader file record lists no digest to check the download against.");
}

void fetch_skin_loader(const std::string& version, const fs::path& mods, const LogCallback& log,
                       const config::Endpoints& endpoints) {
    log("[System] Checking Modrinth for CustomSkinLoader compatibility with " + version + "...");
    Json versions;
    try {
        versions = content::modrinth_project_versions(kProject, version, true, endpoints);
    } catch (const content::ModrinthStatusError& e) {
        log("[System Warning] Modrinth API returned error status " + std::to_string(e.status()) +
            " while querying CustomSkinLoader.");
        return;
    }
    if (versions.empty()) {
        log("[System Warning] No CustomSkinLoader version found on Modrinth for Minecraft " +
            version + " (Fabric).");
        return;
    }
    if (!has_files(versions.front())) {
        log("[System Warning] CustomSkinLoader release had no files associated on Modrinth.");
        return;
    }
    Json file = *content::select_primary_file(versions.front());
    std::string filename = target_name(file);
    require_digest(file);
    log("[System] Downloading " + filename + " for Minecraft " + version + "...");
    fs::path written;
    try {
        written = content::download_to_file(file, mods, endpoints);
    } catch (const content::ModrinthStatusError& e) {
        log("[System Warning] Modrinth returned status code " + std::to_string(e.status()) +
            " for mod file download.");
        return;
    }
    log("[System] CustomSkinLoader mod successfully installed: " + path_utf8(written.filename()));
}

}  // namespace

void setup_custom_skin_loader(const std::string& version, const std::string& minecraft_dir,
                              const LogCallback& log_callback, const config::Endpoints& endpoints) {
    try {
        fs::path mods = utf8_path(minecraft_dir) / "mods";
        fs::create_directories(mods);
        remove_old_jars(mods, log_callback);
        fetch_skin_loader(version, mods, log_callback, endpoints);
    } catch (const std::exception& e) {
        log_callback(std::string("[System Warning] CustomSkinLoader auto-download failed: ") +
                     e.what());
    }
}

}  // namespace norvane::engine
