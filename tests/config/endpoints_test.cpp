/*
 * Checks load_endpoints, which takes inline JSON or a file path. An empty argument yields the
 * built-in addresses. Overrides replace named endpoints, with any trailing slash dropped.
 * rewrite_url moves a URL from a default host onto its override base and leaves every other URL
 * unchanged. Bad overrides fail with a runtime_error whose message states the reason.
 */
#include "config/endpoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace norvane::config {
namespace {

TEST(Endpoints, DefaultsArePublicServices) {
    // An empty argument means no override at all.
    Endpoints e = load_endpoints("");
    EXPECT_EQ(e.mojang_meta, "https://piston-meta.mojang.com");
    EXPECT_EQ(e.fabric_meta, "https://meta.fabricmc.net");
    // Without overrides, rewrite_url returns its input unchanged.
    EXPECT_EQ(e.rewrite_url("https://piston-data.mojang.com/v1/objects/abc/client.jar"),
              "https://piston-data.mojang.com/v1/objects/abc/client.jar");
}

TEST(Endpoints, InlineOverrideRewritesDocumentUrls) {
    Endpoints e = load_endpoints(
        R"({"mojang_data": "http://127.0.0.1:5000/data/", "mojang_resources": "http://127.0.0.1:5000/res"})");
    // The override's trailing slash and the path's leading slash do not double up: the result has
    // "/data/v1", not "/data//v1".
    EXPECT_EQ(e.rewrite_url("https://piston-data.mojang.com/v1/objects/abc/client.jar"),
              "http://127.0.0.1:5000/data/v1/objects/abc/client.jar");
    EXPECT_EQ(e.rewrite_url("https://resources.download.minecraft.net/ab/abcdef"),
              "http://127.0.0.1:5000/res/ab/abcdef");
    // Only whole host names match: a look-alike host is left alone.
    EXPECT_EQ(e.rewrite_url("https://piston-data.mojang.com.evil.example/x"),
              "https://piston-data.mojang.com.evil.example/x");
    // This host has no override in the document, so it passes through unchanged.
    EXPECT_EQ(e.rewrite_url("https://libraries.minecraft.net/a/b.jar"),
              "https://libraries.minecraft.net/a/b.jar");
}

TEST(Endpoints, OverrideFromFile) {
    auto path = std::filesystem::temp_directory_path() / "norvane_endpoints_test.json";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before load_endpoints reads it.
    std::ofstream(path) << R"({"modrinth_api": "http://127.0.0.1:9/", "ms_client_id": "abc"})";
    Endpoints e = load_endpoints(path.string());
    // The trailing slash of the override is stripped when it is stored.
    EXPECT_EQ(e.modrinth_api, "http://127.0.0.1:9");
    EXPECT_EQ(e.ms_client_id, "abc");
    std::filesystem::remove(path);
}

TEST(Endpoints, BadOverridesAreRefusedWithTheirReason) {
    struct Case {
        std::string text;
        const char* message_part;
    };
    // Unknown keys are refused rather than ignored, so a misspelt name fails. The nesting limit of
    // parse_json_document also applies here: 600 levels exceed the 512 in the message, which is
    // prefixed with "Invalid endpoints override".
    const Case cases[] = {
        {"{not json", "Invalid endpoints override"},
        {R"({"mojang_mta": "x"})", "Unknown endpoint in override: mojang_mta"},
        {R"({"xsts": 5})", "must be text"},
        {"/nonexistent/endpoints.json", "Cannot read endpoints file"},
        {"{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}",
         "Invalid endpoints override: the document nests deeper than 512 levels"},
    };
    for (const Case& c : cases) {
        try {
            load_endpoints(c.text);
            // This line is reached only if no exception was thrown.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace norvane::config
