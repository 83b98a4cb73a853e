// Java runtimes: the platform keys, where a runtime lives, the runtime a version asks for, and
// the plan of a real file manifest, including the names and links the launcher refuses.
#include "engine/runtime.h"
#include "engine/errors.h"
#include "engine/safe_path.h"
#include "game_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::GameFolder;

// Parses a JSON fixture at NORVANE_FIXTURES_DIR/relative, opened in binary through utf8_path.
Json fixture(const std::string& relative) {
    std::ifstream in(utf8_path(std::string(NORVANE_FIXTURES_DIR) + "/" + relative),
                     std::ios::binary);
    return Json::parse(in);
}

// Only two endpoints: runtime manifests are re-rooted under /meta and runtime file downloads under
// /data.
config::Endpoints mirror() {
    return config::load_endpoints(
        R"({"mojang_meta": "http://127.0.0.1:9/meta", "mojang_data": "http://127.0.0.1:9/data"})");
}

// Each supported os and architecture pair maps to a platform key. The executable lives at
// <game>/runtime/<component>/<platform>/<component>/<executable>, inside jre.bundle on macOS.
// Linux on arm64 has no key.
TEST(JavaRuntime, PlatformKeysAndExecutables) {
    struct Case {
        TargetSystem system;
        std::optional<std::string> platform;
        std::string executable;
    };
    const Case cases[] = {
        {{"windows", "x86_64", "10.0"}, "windows-x64", "bin/javaw.exe"},
        {{"windows", "x86", "10.0"}, "windows-x86", "bin/javaw.exe"},
        {{"windows", "arm64", "10.0"}, "windows-arm64", "bin/javaw.exe"},
        {{"linux", "x86_64", "6.1"}, "linux", "bin/java"},
        {{"linux", "x86", "6.1"}, "linux-i386", "bin/java"},
        {{"osx", "x86_64", "13"}, "mac-os", "jre.bundle/Contents/Home/bin/java"},
        {{"osx", "arm64", "13"}, "mac-os-arm64", "jre.bundle/Contents/Home/bin/java"},
        {{"linux", "arm64", "6.1"}, std::nullopt, ""},
    };
    GameLayout layout("game");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system.os + " " + c.system.arch);
        EXPECT_EQ(runtime_platform(c.system), c.platform);
        auto path = get_runtime_executable_path("java-runtime-gamma", "game", c.system);
        // Without a platform key there is no executable path either.
        if (!c.platform) {
            EXPECT_FALSE(path);
            continue;
        }
        ASSERT_TRUE(path);
        EXPECT_EQ(path_utf8(*path), "game/runtime/java-runtime-gamma/" + *c.platform +
                                        "/java-runtime-gamma/" + c.executable);
    }
    // Staging happens in a dot-prefixed sibling named after the component inside the platform
    // folder.
    EXPECT_EQ(path_utf8(runtime_staging_dir(layout, "jre-legacy", "linux")),
              "game/runtime/jre-legacy/linux/.jre-legacy.installing");
    // A component name that climbs out of the runtime folder is refused before any path is built.
    EXPECT_THROW(get_runtime_executable_path("../../bin", "game", TargetSystem::linux_x64()),
                 UnsafeDocumentError);
}

// The runtime comes from the installed profile's javaVersion.component. The fabric profile gets
// java-runtime-gamma from its 1.20.1 parent. 1.6.4 yields nothing, and so does an empty component.
// An id with no installed profile throws.
TEST(JavaRuntime, RequiredRuntimeOfInstalledProfiles) {
    GameFolder game;
    game.install_profile("1.20.1", "mojang/versions/1.20.1.json");
    game.install_profile("1.8.9", "mojang/versions/1.8.9.json");
    game.install_profile("1.6.4", "mojang/versions/1.6.4.json");
    game.install_profile("fabric-loader-0.14.21-1.20.1",
                         "fabric/fabric-loader-0.14.21-1.20.1.installed-profile.json");
    game.write("versions/empty/empty.json", R"({"id": "empty", "javaVersion": {"component": ""}})");
    EXPECT_EQ(get_required_runtime("1.20.1", game.path()), "java-runtime-gamma");
    EXPECT_EQ(get_required_runtime("1.8.9", game.path()), "jre-legacy");
    EXPECT_EQ(get_required_runtime("fabric-loader-0.14.21-1.20.1", game.path()),
              "java-runtime-gamma");
    EXPECT_EQ(get_required_runtime("1.6.4", game.path()), std::nullopt);
    EXPECT_EQ(get_required_runtime("empty", game.path()), std::nullopt);
    EXPECT_THROW(get_required_runtime("1.12.2", game.path()), InstallError);
}

TEST(JavaRuntime, ManifestOfARuntimeInTheRealList) {
    Json list = fixture("mojang/runtime/all.json");
    // Found by platform key and then component. The manifest URL keeps its profile path after
    // /meta, and the sha1, size and version come from the list.
    RuntimeManifestRef gamma = find_runtime_manifest(list, "linux", "java-runtime-gamma", mirror());
    EXPECT_EQ(gamma.url,
              "http://127.0.0.1:9/meta/v1/packages/71651340afda9fe593026fa7c56b1d9e2dbc1292/"
              "manifest.json");
    EXPECT_EQ(gamma.sha1, "71651340afda9fe593026fa7c56b1d9e2dbc1292");
    EXPECT_EQ(gamma.size, 82280u);
    EXPECT_EQ(gamma.version, "17.0.15");
    EXPECT_EQ(find_runtime_manifest(list, "windows-x64", "java-runtime-gamma", mirror()).sha1,
              "89ce85ccb518c62e18b4b58d63399ba2d9611426");
    // Empty lists and missing platforms alike: not available.
    for (auto [platform, component] : {std::pair{"gamecore", "java-runtime-gamma"},
                                       {"linux-i386", "java-runtime-gamma"},
                                       {"linux", "minecraft-java-exe"},
                                       {"linux-arm64", "jre-legacy"}}) {
        try {
            find_runtime_manifest(list, platform, component, mirror());
            ADD_FAILURE() << platform << " " << component;
        } catch (const InstallError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Java runtime ") + component +
                                                 " is not available for " + platform);
        }
    }
}

// The real manifest plans 82 directories, 135 files and 205 links. 31 files are executable, and
// 127 offer an lzma alternative beside the raw download.
TEST(JavaRuntime, PlanOfTheRealFileManifest) {
    RuntimePlan plan = plan_runtime_files(
        fixture("mojang/runtime/java-runtime-delta.linux.21.0.3.manifest.json"), "rt", mirror());
    EXPECT_EQ(plan.directories.size(), 82u);
    ASSERT_EQ(plan.files.size(), 135u);
    EXPECT_EQ(plan.links.size(), 205u);
    auto count = [&](auto predicate) {
        return std::count_if(plan.files.begin(), plan.files.end(), predicate);
    };
    EXPECT_EQ(count([](const RuntimeFile& f) { return f.executable; }), 31);
    EXPECT_EQ(count([](const RuntimeFile& f) { return !f.lzma_url.empty(); }), 127);

    auto java = std::find_if(plan.files.begin(), plan.files.end(), [](const RuntimeFile& f) {
        return path_utf8(f.path) == "rt/bin/java";
    });
    ASSERT_NE(java, plan.files.end());
    EXPECT_TRUE(java->executable);
    // The raw download is re-rooted under /data with its profile path, and both raw and lzma
    // digests and sizes are kept.
    EXPECT_EQ(java->url,
              "http://127.0.0.1:9/data/v1/objects/5c253d6e8f940874ef3d86f7606e1a0d90f598fa/java");
    EXPECT_EQ(java->sha1, "5c253d6e8f940874ef3d86f7606e1a0d90f598fa");
    EXPECT_EQ(java->size, 13000u);
    EXPECT_EQ(java->lzma_sha1, "510bb5d0d32e94e5dd9c296e85db4de201f019ba");
    EXPECT_EQ(java->lzma_size, 2790u);

    const RuntimeLink& link = plan.links.front();
    EXPECT_EQ(path_utf8(link.path), "rt/legal/java.compiler/ADDITIONAL_LICENSE_INFO");
    EXPECT_EQ(link.target, "../java.base/ADDITIONAL_LICENSE_INFO");
    // Resolved from the link's own folder: rt/legal/java.compiler plus ../java.base gives
    // rt/legal/java.base/ADDITIONAL_LICENSE_INFO.
    EXPECT_EQ(path_utf8(link.resolved), "rt/legal/java.base/ADDITIONAL_LICENSE_INFO");
}

// Every entry in unsafe must throw UnsafeDocumentError and every entry in malformed must throw
// InstallError. The unsafe cases include names or link targets that leave the runtime folder,
// backslashes, drive letters, an empty target and non-https addresses. Links are resolved through
// other links: "up" is the root, so "../up/.." would leave it.
TEST(JavaRuntime, NamesLinksAndAddressesThatWouldLeaveTheRuntimeAreRefused) {
    const std::string file =
        R"({"type": "file", "downloads": {"raw": {"url": "https://piston-data.mojang.com/x", "sha1": "", "size": 1}}})";
    auto manifest = [&](const std::string& entries) {
        return Json::parse(R"({"files": {)" + entries + "}}");
    };
    auto link = [](const std::string& name, const std::string& target) {
        return "\"" + name + R"(": {"type": "link", "target": ")" + target + "\"}";
    };
    const std::string unsafe[] = {
        "\"../outside\": " + file,
        "\"/etc/passwd\": " + file,
        "\"bin\\\\java.exe\": " + file,
        "\"C:/java\": " + file,
        link("lib/a", "/etc/passwd"),
        link("lib/a", "../../x"),
        link("a", ".."),
        link("lib/a", "b/../../.."),
        link("lib/a", "C:\\\\Windows"),
        link("lib/a", ""),
        // Through another link: "up" is the root itself, so up/.. would leave it.
        link("up", ".") + ", " + link("lib/out", "../up/.."),
        // Inside a link: written wherever the link points.
        link("dir", "lib") + ", \"dir/file\": " + file,
        R"("f": {"type": "file", "downloads": {"raw": {"url": "file:///etc/passwd"}}})",
        R"("f": {"type": "file", "downloads": {"raw": {"url": "https://piston-data.mojang.com/x"}, "lzma": {"url": "ftp://x"}}})",
    };
    for (const std::string& entries : unsafe)
        EXPECT_THROW(plan_runtime_files(manifest(entries), "rt", mirror()), UnsafeDocumentError)
            << entries;
    // Shape errors: no downloads, an unknown type, a negative size and an entry that is not an
    // object.
    const std::string malformed[] = {
        R"("f": {"type": "file"})",
        R"("f": {"type": "socket"})",
        R"("f": {"type": "file", "downloads": {"raw": {"url": "https://x/y", "size": -1}}})",
        R"("f": [])",
    };
    for (const std::string& entries : malformed)
        EXPECT_THROW(plan_runtime_files(manifest(entries), "rt", mirror()), InstallError)
            << entries;
    EXPECT_THROW(plan_runtime_files(Json::parse("[]"), "rt", mirror()), InstallError);
    // One path as a file and as a folder, in either order: named.
    for (const std::string& entries :
         {R"("bin/java/lib": {"type": "directory"}, "bin/java": )" + file,
          "\"bin/java\": " + file + ", \"bin/java/lib/x\": " + file}) {
        try {
            plan_runtime_files(manifest(entries), "rt", mirror());
            ADD_FAILURE() << "not refused: " << entries;
        } catch (const InstallError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(
                "Invalid Java runtime manifest: \"bin/java\" is listed as a file and as the "
                "folder of \"bin/java/lib"))
                << e.what();
        }
    }

    // Links that stay inside, down to the runtime folder itself, are fine.
    RuntimePlan fine =
        plan_runtime_files(manifest(link("lib/a", "../bin/java") + ", " + link("lib/b", "..") +
                                    ", " + link("c", "./lib/./a")),
                           "rt", mirror());
    // lib/a resolves to rt/bin/java. lib/b resolves to rt/, the root itself, as normalized. c
    // resolves to rt/lib/a and not on through that link to bin/java.
    std::set<std::string> resolved;
    for (const RuntimeLink& l : fine.links)
        resolved.insert(path_utf8(l.resolved.lexically_normal()));
    EXPECT_EQ(resolved, (std::set<std::string>{"rt/bin/java", "rt/", "rt/lib/a"}));
}

// The files of a runtime once downloaded: executables marked, links placed (on Windows as
// copies of the files they name, elsewhere as symbolic links).
TEST(JavaRuntime, ExecutablesAndLinksPlaced) {
    // Each file is written with its own file name as content, so reading a link or its copy shows
    // which file it reaches.
    GameFolder game;
    const fs::path root = game.path() / "rt";
    const Json manifest = Json::parse(R"({"files": {
        "bin/java": {"type": "file", "executable": true,
                     "downloads": {"raw": {"url": "https://piston-data.mojang.com/j", "sha1": ""}}},
        "legal/base/LICENSE": {"type": "file",
                     "downloads": {"raw": {"url": "https://piston-data.mojang.com/l", "sha1": ""}}},
        "legal/compiler/LICENSE": {"type": "link", "target": "../base/LICENSE"},
        "lib/legal": {"type": "link", "target": "../legal"}
    }})");
    // The plan is built on an absolute root inside the temporary game folder, so files and links
    // land on disk.
    RuntimePlan plan = plan_runtime_files(manifest, root, mirror());
    for (const RuntimeFile& file : plan.files) {
        fs::create_directories(file.path.parent_path());
        std::ofstream(file.path, std::ios::binary) << file.path.filename().string();
        if (file.executable)
            mark_runtime_executable(file.path);
    }
    // Links are placed only after every file exists, since on Windows a link is made as a copy of
    // the file it names.
    for (const RuntimeLink& link : plan.links)
        place_runtime_link(link);

    const fs::path license = root / "legal" / "compiler" / "LICENSE";
    std::ifstream in(license, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "LICENSE");
#ifdef _WIN32
    EXPECT_FALSE(fs::is_symlink(license));
    // On Windows the license becomes a plain copy, and the link to a folder is not created.
    EXPECT_FALSE(fs::exists(root / "lib" / "legal")) << "a link to a folder is left out";
#else
    // Elsewhere the symbolic links keep the manifest's relative target text unchanged.
    EXPECT_EQ(fs::read_symlink(license), fs::path("../base/LICENSE"));
    EXPECT_EQ(fs::read_symlink(root / "lib" / "legal"), fs::path("../legal"));
    auto executable = [](const fs::path& file) {
        // Only the owner-execute bit is tested; marking was applied just to the file flagged
        // executable.
        return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    EXPECT_TRUE(executable(root / "bin" / "java"));
    EXPECT_FALSE(executable(root / "legal" / "base" / "LICENSE"));
#endif
}

}  // namespace
}  // namespace norvane::engine
