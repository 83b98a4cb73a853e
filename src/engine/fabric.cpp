#include "engine/fabric.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <string_view>

#include "config/escape.h"
#include "config/json_document.h"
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

// Splits a version into runs of digits and runs of other characters.
std::vector<std::string_view> version_runs(std::string_view text) {
    std::vector<std::string_view> runs;
    std::size_t start = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || digit(text[i]) != digit(text[start])) {
            runs.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return runs;
}

// Whether version a comes after version b: digit runs compare as numbers, other runs as text.
bool newer_version(std::string_view a, std::string_view b) {
    std::vector<std::string_view> x = version_runs(a), y = version_runs(b);
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i] == y[i])
            continue;
        bool numbers = std::isdigit(static_cast<unsigned char>(x[i][0])) &&
                       std::isdigit(static_cast<unsigned char>(y[i][0]));
        if (!numbers)
            return x[i] > y[i];
        std::string_view p = x[i].substr(std::min(x[i].find_first_not_of('0'), x[i].size()));
        std::string_view q = y[i].substr(std::min(y[i].find_first_not_of('0'), y[i].size()));
        return p.size() != q.size() ? p.size() > q.size() : p > q;
    }
    return x.size() > y.size();
}

bool has_id(const std::vector<VersionRecord>& records, const std::string& id) {
    return std::any_of(records.begin(), records.end(),
                       [&](const VersionRecord& record) { return record.id == id; });
}

std::optional<std::string> fetch_latest_stable_fabric_loader(const config::Endpoints& endpoints) {
    net::Request request;
    request.url = endpoints.fabric_meta + "/v2/versions/loader";
    request.connect_timeout = std::chrono::seconds(10);
    request.total_timeout = std::chrono::seconds(10);
    request.max_body = kMaxFabricDocument;
    net::Response response = net::request(request);
    if (response.status != 200)
        return std::nullopt;
    Json loaders = config::parse_json_document<Json>(response.body);
    if (!loaders.is_array())
        throw std::runtime_error("the loader list is not a JSON list");
    for (const Json& entry : loaders) {
        if (!entry.is_object())
            throw std::runtime_error("an entry of the loader list is not a JSON object");
        auto stable = entry.find("stable");
        if (stable != entry.end() && stable->is_boolean() && stable->get<bool>())
            return entry.at("version").get<std::string>();
    }
    return std::nullopt;
}

// The choice from what is installed, for when the service cannot say whether it supports the
// release; `why` is what kept it from saying.
FabricChoice choose_installed(const std::string& release,
                              const std::vector<VersionRecord>& installed,
                              const std::optional<std::string>& service_loader,
                              const std::string& why) {
    const std::string unavailable = "Fabric's game versions are unavailable (" + why + ")";
    std::vector<std::string> loaders = installed_fabric_loaders(installed, release);
    FabricChoice choice;
    if (!loaders.empty()) {
        choice.fabric = true;
        choice.loader = loaders.front();
        choice.note = "[System] " + unavailable + ". Using the installed Fabric loader " +
                      choice.loader + " for Minecraft " + release + ".";
    } else if (has_id(installed, release)) {
        choice.loader = service_loader.value_or(kDefaultFabricLoader);
        choice.note = "[System] " + unavailable + ". Launching the installed Minecraft " + release +
                      " without Fabric.";
    } else {
        choice.fabric = true;
        choice.loader = service_loader.value_or(kDefaultFabricLoader);
        choice.note = "[System Warning] " + unavailable +
                      " and no Fabric loader is installed for Minecraft " + release +
                      ": trying Fabric loader " + choice.loader + ".";
    }
    return choice;
}

}  // namespace

std::optional<std::string> ask_latest_stable_fabric_loader(const config::Endpoints& endpoints,
                                                           Reachability& network) {
    try {
        return network.lookup([&] { return fetch_latest_stable_fabric_loader(endpoints); });
    } catch (const std::exception& e) {
        std::cout << "Error fetching Fabric loader version: "
                  << config::escape_control_characters(e.what()) << std::endl;
        return std::nullopt;
    }
}

std::vector<std::string> installed_fabric_loaders(const std::vector<VersionRecord>& installed,
                                                  const std::string& minecraft_version) {
    const std::string prefix = "fabric-loader-";
    const std::string suffix = "-" + minecraft_version;
    std::vector<std::string> loaders;
    for (const VersionRecord& record : installed) {
        const std::string& id = record.id;
        if (id.size() > prefix.size() + suffix.size() && id.starts_with(prefix) &&
            id.ends_with(suffix))
            loaders.push_back(id.substr(prefix.size(), id.size() - prefix.size() - suffix.size()));
    }
    std::sort(loaders.begin(), loaders.end(),
              [](const std::string& a, const std::string& b) { return newer_version(a, b); });
    return loaders;
}

FabricChoice choose_fabric(const std::string& minecraft_version,
                           const fs::path& minecraft_directory, const config::Endpoints& endpoints,
                           Reachability& network) {
    std::optional<std::string> service_loader = ask_latest_stable_fabric_loader(endpoints, network);
    std::optional<bool> supported;
    std::string why;
    try {
        supported =
            network.lookup([&] { return is_fabric_supported(minecraft_version, endpoints); });
    } catch (const std::exception& e) {
        why = e.what();
    }
    std::vector<VersionRecord> installed = get_installed_versions(minecraft_directory);
    FabricChoice choice;
    if (supported) {
        std::vector<std::string> loaders = installed_fabric_loaders(installed, minecraft_version);
        choice.fabric = *supported;
        choice.loader = service_loader.value_or(loaders.empty() ? std::string(kDefaultFabricLoader)
                                                                : loaders.front());
    } else {
        choice = choose_installed(minecraft_version, installed, service_loader, why);
    }
    choice.launch_id =
        choice.fabric ? fabric_version_id(choice.loader, minecraft_version) : minecraft_version;
    return choice;
}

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
