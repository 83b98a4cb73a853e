#include "engine/fabric.h"

#include "engine/document_limits.h"
#include "engine/documents.h"
#include "engine/errors.h"
#include "engine/inherit.h"
#include "engine/layout.h"
#include "engine/safe_path.h"
#include "net/http.h"
#include "net/url.h"
#include "platform/atomic_file.h"

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// GETs a JSON document from the Fabric meta service; `what` names it in failures.
Json fetch_meta_document(const std::string& url, std::chrono::seconds timeout,
                         const std::string& what) {
    DocumentRequest document;
    document.url = url;
    document.what = what;
    document.connect_timeout = timeout;
    document.total_timeout = timeout;
    document.max_bytes = kMaxFabricDocument;
    return fetch_json_document(document);
}

}  // namespace

std::string fabric_version_id(const std::string& loader_version,
                              const std::string& minecraft_version) {
    return "fabric-loader-" + loader_version + "-" + minecraft_version;
}

bool is_fabric_supported(const std::string& minecraft_version, const config::Endpoints& endpoints) {
    Json versions = fetch_meta_document(endpoints.fabric_meta + "/v2/versions/game",
                                        std::chrono::seconds(10), "the Fabric game versions");
    if (!versions.is_array())
        throw InstallError("Fetching the Fabric game versions failed: the answer is not a list");
    for (const Json& entry : versions) {
        if (entry.is_object() && entry.contains("version") && entry["version"] == minecraft_version)
            return true;
    }
    return false;
}

void install_fabric(const std::string& minecraft_version, const fs::path& minecraft_directory,
                    const std::string& loader_version, const CallbackRecord& callback,
                    const config::Endpoints& endpoints, const InstallOptions& options) {
    require_path_component(minecraft_version, "Version id");
    const std::string id = fabric_version_id(loader_version, minecraft_version);
    require_path_component(id, "Fabric version id");
    GameLayout layout(minecraft_directory);
    // The merged profile lists the release's files again: those the release install just
    // verified are not read a second time.
    InstallOptions run = options;
    if (!run.verified)
        run.verified = std::make_shared<VerifiedFiles>();
    std::error_code ec;
    if (!fs::is_regular_file(layout.profile_path(minecraft_version), ec))
        install_minecraft_version(minecraft_version, minecraft_directory, callback, endpoints, run);

    callback.status("Downloading Fabric profile " + id + "...");
    Json profile =
        fetch_meta_document(endpoints.fabric_meta + "/v2/versions/loader/" +
                                net::encode_path_segment(minecraft_version) + "/" +
                                net::encode_path_segment(loader_version) + "/profile/json",
                            std::chrono::seconds(20), "the Fabric profile of " + id);
    if (!profile.is_object())
        throw InstallError("The Fabric profile of " + id + " is not a JSON object");
    if (profile.value("inheritsFrom", Json()) != minecraft_version)
        throw InstallError("The Fabric profile of " + id + " does not build on " +
                           minecraft_version);
    profile["id"] = id;  // the folder name, whatever the service calls it

    VersionProfile parent = load_version_profile(layout, minecraft_version);
    VersionProfile merged = parse_version_profile(merge_profile_documents(profile, parent.json));
    install_profile_files(merged, id, layout, callback, endpoints, run);

    fs::create_directories(layout.version_dir(id));
    platform::replace_file_atomically(layout.profile_path(id), profile.dump());
    callback.status("Installed " + id);
}

}  // namespace norvane::engine
