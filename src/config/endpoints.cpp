/*
 * Builds the Endpoints table from the defaults plus an optional JSON override, given inline or as
 * a file. Each JSON key is mapped to a member pointer through a name table. rewrite_url then moves
 * URLs on default base addresses onto the configured ones. endpoints() builds the process table
 * once, on its first call, from the environment variable, and a throw from load_endpoints reaches
 * that caller.
 */
#include "config/endpoints.h"

#include "config/json_document.h"
#include "norvane/build_settings.h"
#include "platform/environment.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>
#include <vector>


namespace norvane::config {
namespace {

using Field = std::string Endpoints::*;

// Lookup is by exact name, searched linearly, and each member appears once.
const std::vector<std::pair<const char*, Field>>& fields() {
    static const std::vector<std::pair<const char*, Field>> table = {
        {"mojang_meta", &Endpoints::mojang_meta},
        {"mojang_launchermeta", &Endpoints::mojang_launchermeta},
        {"mojang_data", &Endpoints::mojang_data},
        {"mojang_launcher", &Endpoints::mojang_launcher},
        {"mojang_resources", &Endpoints::mojang_resources},
        {"mojang_libraries", &Endpoints::mojang_libraries},
        {"fabric_meta", &Endpoints::fabric_meta},
        {"fabric_maven", &Endpoints::fabric_maven},
        {"modrinth_api", &Endpoints::modrinth_api},
        {"modrinth_cdn", &Endpoints::modrinth_cdn},
        {"modrinth_site", &Endpoints::modrinth_site},
        {"ms_identity", &Endpoints::ms_identity},
        {"ms_account_login_host", &Endpoints::ms_account_login_host},
        {"xbox_user_auth", &Endpoints::xbox_user_auth},
        {"xsts", &Endpoints::xsts},
        {"minecraft_services", &Endpoints::minecraft_services},
        {"ms_client_id", &Endpoints::ms_client_id},
        {"ms_redirect_uri", &Endpoints::ms_redirect_uri},
        {"xbox_site_name", &Endpoints::xbox_site_name},
        {"xbox_relying_party", &Endpoints::xbox_relying_party},
        {"minecraft_relying_party", &Endpoints::minecraft_relying_party},
        {"discord_application_id", &Endpoints::discord_application_id},
    };
    return table;
}

// Base addresses whose URLs appear inside downloaded documents.
constexpr Field kRewritable[] = {
    &Endpoints::mojang_meta,      &Endpoints::mojang_launchermeta, &Endpoints::mojang_data,
    &Endpoints::mojang_launcher,  &Endpoints::mojang_resources,    &Endpoints::mojang_libraries,
    &Endpoints::fabric_meta,      &Endpoints::fabric_maven,        &Endpoints::modrinth_api,
    &Endpoints::modrinth_cdn,
};

std::string strip_trailing_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The override's JSON text: the text itself, or the file it names (at most 1 MiB).
std::string read_override(std::string_view text) {
    // Only text whose very first character is '{' counts as JSON, so JSON led by white space is
    // taken as a path.
    if (!text.empty() && text.front() == '{') return std::string(text);
    try {
        // The limit is 1 << 20 = 1048576 bytes. DocumentRefused derives from runtime_error, so it
        // must be caught first; other read failures name the path instead.
        return read_document_file(std::string(text), std::uint64_t{1} << 20);
    } catch (const DocumentRefused& e) {
        throw std::runtime_error(std::string("Invalid endpoints override: ") + e.what());
    } catch (const std::runtime_error&) {
        throw std::runtime_error("Cannot read endpoints file " + std::string(text));
    }
}

}  // namespace

Endpoints::Endpoints()
    : ms_client_id(build_settings::kMsClientId),
      discord_application_id(build_settings::kDiscordApplicationId) {}

std::string Endpoints::rewrite_url(std::string_view url) const {
    // The default table is built once and compared field by field, and fields that were not
    // overridden are skipped.
    static const Endpoints defaults;
    for (Field f : kRewritable) {
        const std::string& from = defaults.*f;
        const std::string& to = this->*f;
        if (from == to) continue;
        if (url.size() >= from.size() && url.substr(0, from.size()) == from &&
            (url.size() == from.size() || url[from.size()] == '/' || url[from.size()] == '?')) {
            // The first matching field in kRewritable order wins.
            return strip_trailing_slash(to) + std::string(url.substr(from.size()));
        }
    }
    return std::string(url);
}

Endpoints load_endpoints(std::string_view override_text) {
    Endpoints table;
    // Empty text returns the defaults without reading any file.
    if (override_text.empty()) return table;
    nlohmann::json doc;
    std::string text = read_override(override_text);
    try {
        doc = parse_json_document<nlohmann::json>(text);
    } catch (const DocumentRefused& e) {
        throw std::runtime_error(std::string("Invalid endpoints override: ") + e.what());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("Invalid endpoints override: ") + e.what());
    }
    if (!doc.is_object()) throw std::runtime_error("Invalid endpoints override: not a JSON object");
    for (const auto& item : doc.items()) {
        const std::string& key = item.key();
        const auto& value = item.value();
        const auto& all = fields();
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return key == p.first; });
        // One unknown key rejects the whole override, not just that key.
        if (it == all.end()) throw std::runtime_error("Unknown endpoint in override: " + key);
        if (!value.is_string())
            throw std::runtime_error("Endpoint override for " + key + " must be text");
        table.*(it->second) = value.get<std::string>();
    }
    // Only the rewritable bases lose trailing slashes, so rewrite_url never doubles one; values
    // such as minecraft_relying_party keep theirs.
    for (Field f : kRewritable) table.*f = strip_trailing_slash(table.*f);
    return table;
}

const Endpoints& endpoints() {
    // A function-local static: initialization is thread-safe and happens once after it succeeds.
    static const Endpoints table = [] {
        return load_endpoints(platform::get_env(kEndpointsVariable).value_or(""));
    }();
    return table;
}

}  // namespace norvane::config
