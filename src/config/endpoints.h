// The endpoints table: every outside service the launcher talks to, in one place.
//
// The defaults are the public services. NORVANE_ENDPOINTS overrides any of them for the
// whole process tree (the sign-in child inherits the environment): its value is either a
// JSON object (text starting with '{') or the path of a file holding one, whose keys are the
// field names below, for example
//
//   NORVANE_ENDPOINTS='{"mojang_meta": "http://127.0.0.1:8080", "modrinth_api": "http://127.0.0.1:8081"}'
//
// Documents downloaded from the services name files by absolute URL (version profiles point
// at piston-data, asset indexes imply the resources host, ...). rewrite_url() maps such a URL
// from a public base address onto the configured one, so a mirror replaces the whole network.
#pragma once

#include <string>
#include <string_view>

namespace norvane::config {

struct Endpoints {
    // Mojang
    std::string mojang_meta = "https://piston-meta.mojang.com";
    std::string mojang_launchermeta = "https://launchermeta.mojang.com";
    std::string mojang_data = "https://piston-data.mojang.com";
    std::string mojang_launcher = "https://launcher.mojang.com";
    std::string mojang_resources = "https://resources.download.minecraft.net";
    std::string mojang_libraries = "https://libraries.minecraft.net";
    // Fabric
    std::string fabric_meta = "https://meta.fabricmc.net";
    std::string fabric_maven = "https://maven.fabricmc.net";
    // Modrinth
    std::string modrinth_api = "https://api.modrinth.com";
    std::string modrinth_cdn = "https://cdn.modrinth.com";
    std::string modrinth_site = "https://modrinth.com";
    // Microsoft sign-in: the identity platform (authorisation and token endpoints), the
    // Microsoft account login host (only recognised in addresses), Xbox Live user
    // authentication, XSTS and the Minecraft services.
    std::string ms_identity = "https://login.microsoftonline.com";
    std::string ms_account_login_host = "login.live.com";
    std::string xbox_user_auth = "https://user.auth.xboxlive.com";
    std::string xsts = "https://xsts.auth.xboxlive.com";
    std::string minecraft_services = "https://api.minecraftservices.com";
    std::string ms_client_id;  // build default NORVANE_MS_CLIENT_ID; empty disables sign-in
    std::string ms_redirect_uri = "https://login.microsoftonline.com/common/oauth2/norvaneclient";
    std::string xbox_site_name = "user.auth.xboxlive.com";
    std::string xbox_relying_party = "http://auth.xboxlive.com";
    std::string minecraft_relying_party = "rp://api.minecraftservices.com/";
    // Discord Rich Presence
    std::string discord_application_id;  // build default NORVANE_DISCORD_APPLICATION_ID

    Endpoints();

    // Maps a URL on one of the public base addresses onto the configured base address.
    // Other URLs come back unchanged.
    std::string rewrite_url(std::string_view url) const;
};

// Builds a table from the defaults and an override text (the value of NORVANE_ENDPOINTS:
// JSON object text, or a file path; empty means no override). Throws std::runtime_error
// naming the problem for unreadable files, bad JSON, unknown keys or non-text values.
Endpoints load_endpoints(std::string_view override_text);

// The process's table, built once from NORVANE_ENDPOINTS on first use.
const Endpoints& endpoints();

// The name of the environment variable read by endpoints().
inline constexpr const char* kEndpointsVariable = "NORVANE_ENDPOINTS";

}  // namespace norvane::config
