// The files an install fetches, checked against lists worked out by hand from the real
// profiles of 1.20.1 and 1.8.9.
#include "engine/plan.h"
#include "engine/assets.h"
#include "engine/errors.h"
#include "engine/safe_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace norvane::engine {
namespace {

using Json = nlohmann::ordered_json;
using Paths = std::set<std::string>;

// Root of the fixture tree, taken from the build definition NORVANE_FIXTURES_DIR; version profiles
// sit under mojang/versions and asset indexes under mojang/assets/indexes.
const std::string kFixtures = NORVANE_FIXTURES_DIR;
// Shared prefix of every endpoint in mirror_endpoints, so each expected address below reads as
// kMirror plus the endpoint's own segment and the path copied from the profile; the tests only
// compare these strings.
const std::string kMirror = "http://127.0.0.1:9";

// Re-roots each Mojang host under one local prefix with its own segment. Expectations then show
// which endpoint a file was assigned: the client jar lands under /launcher, library jars under
// /libraries, the asset index under /launchermeta and asset objects under /resources.
config::Endpoints mirror_endpoints() {
    return config::load_endpoints(R"({"mojang_meta": "http://127.0.0.1:9/meta",
        "mojang_launchermeta": "http://127.0.0.1:9/launchermeta",
        "mojang_data": "http://127.0.0.1:9/data", "mojang_launcher": "http://127.0.0.1:9/launcher",
        "mojang_libraries": "http://127.0.0.1:9/libraries",
        "mojang_resources": "http://127.0.0.1:9/resources"})");
}

// Loads a profile by id from the fixture tree, e.g. "1.8.9" reads
// <fixtures>/mojang/versions/1.8.9.json; the path goes through utf8_path so it is built from the
// UTF-8 string on every platform.
VersionProfile fixture_profile(const std::string& id) {
    return read_version_profile(utf8_path(kFixtures + "/mojang/versions/" + id + ".json"));
}

// Result of one planning run: downloads and natives as sets of paths relative to the layout root,
// for order-free comparison with hand-written lists, and specs as the full FileSpec list in
// planned order for the address checks.
struct Planned {
    Paths downloads;
    Paths natives;
    std::vector<FileSpec> specs;
};

// Plans the version's files with the layout rooted at the relative folder "game". It then strips
// that root with lexically_relative, so "game/libraries/a.jar" is recorded as "libraries/a.jar".
// The checks on exclusions and duplicates run inside every test that calls it.
Planned plan(const std::string& id, const TargetSystem& system) {
    GameLayout layout("game");
    VersionFiles files =
        plan_version_files(fixture_profile(id), id, layout, system, mirror_endpoints());
    Planned result;
    for (const FileSpec& f : files.downloads)
        result.downloads.insert(path_utf8(f.path.lexically_relative("game")));
    for (const NativesJar& n : files.natives) {
        // Every natives jar is unpacked with exactly one exclusion, the META-INF/ folder.
        EXPECT_EQ(n.exclude, std::vector<std::string>{"META-INF/"});
        result.natives.insert(path_utf8(n.jar.lexically_relative("game")));
    }
    result.specs = files.downloads;
    // The set collapses repeated paths, so a smaller set than the planned vector means one file
    // would be fetched twice.
    EXPECT_EQ(result.downloads.size(), files.downloads.size()) << "a path is listed twice";
    return result;
}

// Prefixes each path with "libraries/" and merges the result into a copy of into. "a/b.jar"
// becomes "libraries/a/b.jar", and a shared list can be extended without being changed.
Paths libraries(std::initializer_list<const char*> paths, Paths into = {}) {
    for (const char* p : paths)
        into.insert(std::string("libraries/") + p);
    return into;
}

// 1.20.1: every library without rules, the os-guarded natives artifacts of the system, the
// client and the logging configuration. No natives classifiers, so nothing to unpack.
const Paths k1201Common = libraries(
    {
        "com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar",
        "com/google/code/gson/gson/2.10/gson-2.10.jar",
        "com/google/guava/failureaccess/1.0.1/failureaccess-1.0.1.jar",
        "com/google/guava/guava/31.1-jre/guava-31.1-jre.jar",
        "com/ibm/icu/icu4j/71.1/icu4j-71.1.jar",
        "com/mojang/authlib/4.0.43/authlib-4.0.43.jar",
        "com/mojang/blocklist/1.0.10/blocklist-1.0.10.jar",
        "com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar",
        "com/mojang/datafixerupper/6.0.8/datafixerupper-6.0.8.jar",
        "com/mojang/logging/1.1.1/logging-1.1.1.jar",
        "com/mojang/patchy/2.2.10/patchy-2.2.10.jar",
        "com/mojang/text2speech/1.17.9/text2speech-1.17.9.jar",
        "commons-codec/commons-codec/1.15/commons-codec-1.15.jar",
        "commons-io/commons-io/2.11.0/commons-io-2.11.0.jar",
        "commons-logging/commons-logging/1.2/commons-logging-1.2.jar",
        "io/netty/netty-buffer/4.1.82.Final/netty-buffer-4.1.82.Final.jar",
        "io/netty/netty-codec/4.1.82.Final/netty-codec-4.1.82.Final.jar",
        "io/netty/netty-common/4.1.82.Final/netty-common-4.1.82.Final.jar",
        "io/netty/netty-handler/4.1.82.Final/netty-handler-4.1.82.Final.jar",
        "io/netty/netty-resolver/4.1.82.Final/netty-resolver-4.1.82.Final.jar",
        "io/netty/netty-transport-classes-epoll/4.1.82.Final/"
        "netty-transport-classes-epoll-4.1.82.Final.jar",
        "io/netty/netty-transport-native-unix-common/4.1.82.Final/"
        "netty-transport-native-unix-common-4.1.82.Final.jar",
        "io/netty/netty-transport/4.1.82.Final/netty-transport-4.1.82.Final.jar",
        "it/unimi/dsi/fastutil/8.5.9/fastutil-8.5.9.jar",
        "net/java/dev/jna/jna-platform/5.12.1/jna-platform-5.12.1.jar",
        "net/java/dev/jna/jna/5.12.1/jna-5.12.1.jar",
        "net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar",
        "org/apache/commons/commons-compress/1.21/commons-compress-1.21.jar",
        "org/apache/commons/commons-lang3/3.12.0/commons-lang3-3.12.0.jar",
        "org/apache/httpcomponents/httpclient/4.5.13/httpclient-4.5.13.jar",
        "org/apache/httpcomponents/httpcore/4.4.15/httpcore-4.4.15.jar",
        "org/apache/logging/log4j/log4j-api/2.19.0/log4j-api-2.19.0.jar",
        "org/apache/logging/log4j/log4j-core/2.19.0/log4j-core-2.19.0.jar",
        "org/apache/logging/log4j/log4j-slf4j2-impl/2.19.0/log4j-slf4j2-impl-2.19.0.jar",
        "org/joml/joml/1.10.5/joml-1.10.5.jar",
        "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1.jar",
        "org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1.jar",
        "org/lwjgl/lwjgl-openal/3.3.1/lwjgl-openal-3.3.1.jar",
        "org/lwjgl/lwjgl-opengl/3.3.1/lwjgl-opengl-3.3.1.jar",
        "org/lwjgl/lwjgl-stb/3.3.1/lwjgl-stb-3.3.1.jar",
        "org/lwjgl/lwjgl-tinyfd/3.3.1/lwjgl-tinyfd-3.3.1.jar",
        "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
        "org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar",
    },
    {"versions/1.20.1/1.20.1.jar", "assets/log_configs/client-1.12.xml"});

// On 64-bit Linux both netty epoll classifiers, aarch_64 and x86_64, are expected alongside the
// Linux LWJGL natives. The architecture therefore does not filter these artifacts; only the os
// guard does. Natives are plain downloads here, so there is nothing to unpack.
TEST(VersionFilesPlan, Release1201OnLinux) {
    Paths expected = libraries(
        {
            "io/netty/netty-transport-native-epoll/4.1.82.Final/"
            "netty-transport-native-epoll-4.1.82.Final-linux-aarch_64.jar",
            "io/netty/netty-transport-native-epoll/4.1.82.Final/"
            "netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar",
            "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1-natives-linux.jar",
            "org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1-natives-linux.jar",
            "org/lwjgl/lwjgl-openal/3.3.1/lwjgl-openal-3.3.1-natives-linux.jar",
            "org/lwjgl/lwjgl-opengl/3.3.1/lwjgl-opengl-3.3.1-natives-linux.jar",
            "org/lwjgl/lwjgl-stb/3.3.1/lwjgl-stb-3.3.1-natives-linux.jar",
            "org/lwjgl/lwjgl-tinyfd/3.3.1/lwjgl-tinyfd-3.3.1-natives-linux.jar",
            "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
        },
        k1201Common);
    Planned planned = plan("1.20.1", TargetSystem::linux_x64());
    EXPECT_EQ(planned.downloads, expected);
    EXPECT_TRUE(planned.natives.empty());
}

// Windows replaces the Linux artifacts: there is no netty epoll jar, and each of the seven LWJGL
// modules brings three Windows variants, 7 × 3 = 21 jars on top of the common list.
TEST(VersionFilesPlan, Release1201OnWindows) {
    Paths expected = k1201Common;
    for (const char* module : {"lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl",
                               "lwjgl-stb", "lwjgl-tinyfd", "lwjgl"}) {
        // E.g. module "lwjgl-stb" with variant "windows-x86" gives
        // libraries/org/lwjgl/lwjgl-stb/3.3.1/lwjgl-stb-3.3.1-natives-windows-x86.jar.
        std::string dir = std::string("libraries/org/lwjgl/") + module + "/3.3.1/" + module;
        for (const char* variant : {"windows", "windows-arm64", "windows-x86"})
            expected.insert(dir + "-3.3.1-natives-" + variant + ".jar");
    }
    Planned planned = plan("1.20.1", TargetSystem::windows_x64());
    EXPECT_EQ(planned.downloads, expected);
    EXPECT_TRUE(planned.natives.empty());
}

// 1.8.9: LWJGL 2 with natives classifiers. The lwjgl-platform entry also carries a (22-byte)
// artifact; twitch-platform is refused on Linux and takes ${arch} = 64 on 64-bit Windows.
const Paths k189Common = libraries(
    {
        "com/mojang/netty/1.8.8/netty-1.8.8.jar",
        "oshi-project/oshi-core/1.1/oshi-core-1.1.jar",
        "net/java/dev/jna/jna/3.4.0/jna-3.4.0.jar",
        "net/java/dev/jna/platform/3.4.0/platform-3.4.0.jar",
        "com/ibm/icu/icu4j-core-mojang/51.2/icu4j-core-mojang-51.2.jar",
        "net/sf/jopt-simple/jopt-simple/4.6/jopt-simple-4.6.jar",
        "com/paulscode/codecjorbis/20101023/codecjorbis-20101023.jar",
        "com/paulscode/codecwav/20101023/codecwav-20101023.jar",
        "com/paulscode/libraryjavasound/20101123/libraryjavasound-20101123.jar",
        "com/paulscode/librarylwjglopenal/20100824/librarylwjglopenal-20100824.jar",
        "com/paulscode/soundsystem/20120107/soundsystem-20120107.jar",
        "io/netty/netty-all/4.0.23.Final/netty-all-4.0.23.Final.jar",
        "com/google/guava/guava/17.0/guava-17.0.jar",
        "org/apache/commons/commons-lang3/3.3.2/commons-lang3-3.3.2.jar",
        "commons-io/commons-io/2.4/commons-io-2.4.jar",
        "commons-codec/commons-codec/1.9/commons-codec-1.9.jar",
        "net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar",
        "net/java/jutils/jutils/1.0.0/jutils-1.0.0.jar",
        "com/google/code/gson/gson/2.2.4/gson-2.2.4.jar",
        "com/mojang/authlib/1.5.21/authlib-1.5.21.jar",
        "com/mojang/realms/1.7.59/realms-1.7.59.jar",
        "org/apache/commons/commons-compress/1.8.1/commons-compress-1.8.1.jar",
        "org/apache/httpcomponents/httpclient/4.3.3/httpclient-4.3.3.jar",
        "commons-logging/commons-logging/1.1.3/commons-logging-1.1.3.jar",
        "org/apache/httpcomponents/httpcore/4.3.2/httpcore-4.3.2.jar",
        "org/apache/logging/log4j/log4j-api/2.0-beta9/log4j-api-2.0-beta9.jar",
        "org/apache/logging/log4j/log4j-core/2.0-beta9/log4j-core-2.0-beta9.jar",
        "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
        "org/lwjgl/lwjgl/lwjgl_util/2.9.4-nightly-20150209/lwjgl_util-2.9.4-nightly-20150209.jar",
        "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
        "lwjgl-platform-2.9.4-nightly-20150209.jar",
        "tv/twitch/twitch/6.5/twitch-6.5.jar",
    },
    {"versions/1.8.9/1.8.9.jar", "assets/log_configs/client-1.7.xml"});

// Every natives-classifier jar appears twice in the plan: it is downloaded with the other files
// and also listed for unpacking. Both twitch platform jars are absent on Linux.
TEST(VersionFilesPlan, Release189OnLinux) {
    Paths natives = libraries({
        "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
        "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar",
        "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar",
    });
    Paths expected = k189Common;
    expected.insert(natives.begin(), natives.end());
    Planned planned = plan("1.8.9", TargetSystem::linux_x64());
    EXPECT_EQ(planned.downloads, expected);
    EXPECT_EQ(planned.natives, natives);
}

// On 64-bit Windows the two twitch platform jars are added with the classifier natives-windows-64,
// where the profile's ${arch} was filled with "64".
TEST(VersionFilesPlan, Release189OnWindows) {
    Paths natives = libraries({
        "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
        "lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar",
        "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-windows.jar",
        "tv/twitch/twitch-platform/6.5/twitch-platform-6.5-natives-windows-64.jar",
        "tv/twitch/twitch-external-platform/4.5/"
        "twitch-external-platform-4.5-natives-windows-64.jar",
    });
    Paths expected = k189Common;
    expected.insert(natives.begin(), natives.end());
    Planned planned = plan("1.8.9", TargetSystem::windows_x64());
    EXPECT_EQ(planned.downloads, expected);
    EXPECT_EQ(planned.natives, natives);
}

// Checks that addresses, digests and sizes are taken from the profile and moved onto the mirror.
// The client URL keeps its profile path after the /launcher segment, with the sha1 inside it, and
// the twitch library keeps its Maven path after /libraries. The asset index is stored as
// assets/indexes/<index id>.json under the layout root.
TEST(VersionFilesPlan, AddressesDigestsAndSizesComeFromTheProfileOntoTheMirror) {
    Planned planned = plan("1.8.9", TargetSystem::windows_x64());
    // Looks for the first planned spec whose full path ends with tail and returns a copy of it.
    auto find = [&](const std::string& tail) {
        auto it = std::find_if(planned.specs.begin(), planned.specs.end(), [&](const FileSpec& f) {
            return path_utf8(f.path).ends_with(tail);
        });
        EXPECT_NE(it, planned.specs.end()) << tail;
        return *it;
    };
    FileSpec client = find("versions/1.8.9/1.8.9.jar");
    EXPECT_EQ(client.url,
              kMirror + "/launcher/v1/objects/3870888a6c3d349d3771a3e9d16c9bf5e076b908/client.jar");
    EXPECT_EQ(client.sha1, "3870888a6c3d349d3771a3e9d16c9bf5e076b908");
    EXPECT_EQ(client.size, 8461484u);
    FileSpec twitch = find("twitch-external-platform-4.5-natives-windows-64.jar");
    EXPECT_EQ(twitch.url, kMirror +
                              "/libraries/tv/twitch/twitch-external-platform/4.5/"
                              "twitch-external-platform-4.5-natives-windows-64.jar");
    EXPECT_EQ(twitch.sha1, "c3cde57891b935d41b6680a9c5e1502eeab76d86");
    EXPECT_EQ(twitch.size, 7457619u);

    // The asset index is planned through its own call and is not part of VersionFiles.
    GameLayout layout("game");
    auto index = plan_asset_index(fixture_profile("1.8.9"), layout, mirror_endpoints());
    // plan_asset_index may return nothing, so its presence must be asserted before index-> is
    // used.
    ASSERT_TRUE(index);
    EXPECT_EQ(path_utf8(index->path), "game/assets/indexes/1.8.json");
    EXPECT_EQ(
        index->url,
        kMirror + "/launchermeta/v1/packages/f6ad102bcaa53b1a58358f16e376d548d44933ec/1.8.json");
    EXPECT_EQ(index->size, 78494u);
}

// Library entries without a downloads block are resolved from their Maven coordinates.
// "org.ow2.asm:asm:9.6" becomes org/ow2/asm/asm/9.6/asm-9.6.jar, with the group's dots turned into
// slashes. Both fabricmc repositories are mapped onto the fabric_maven endpoint, and the trailing
// slash is present on one and absent on the other yet yields the same single slash. An entry
// without a url falls back to mojang_libraries.
TEST(VersionFilesPlan, LoaderLibrariesWithoutDownloadsComeFromTheirRepository) {
    Json doc = Json::parse(R"({"id": "fabric-loader-0.15.11-1.20.1", "inheritsFrom": "1.20.1",
        "libraries": [
          {"name": "net.fabricmc:sponge-mixin:0.13.3+mixin.0.8.5", "url": "https://maven.fabricmc.net/"},
          {"name": "org.ow2.asm:asm:9.6", "url": "https://maven.fabricmc.net", "sha1": "aa", "size": 5},
          {"name": "com.example:plain:1.0"}]})");
    auto endpoints = config::load_endpoints(R"({"fabric_maven": "http://127.0.0.1:9/fabric",
        "mojang_libraries": "http://127.0.0.1:9/libraries"})");
    VersionProfile profile = parse_version_profile(doc);
    // The parent id is kept, but planning covers only this profile's own entries: exactly three
    // downloads, in profile order, with no inherited libraries, client jar or logging file.
    EXPECT_EQ(profile.inherits_from, "1.20.1");
    VersionFiles files = plan_version_files(profile, profile.id, GameLayout("g"),
                                            TargetSystem::linux_x64(), endpoints);
    ASSERT_EQ(files.downloads.size(), 3u);
    EXPECT_EQ(files.downloads[0].url,
              "http://127.0.0.1:9/fabric/net/fabricmc/sponge-mixin/"
              "0.13.3+mixin.0.8.5/sponge-mixin-0.13.3+mixin.0.8.5.jar");
    EXPECT_EQ(files.downloads[1].url, "http://127.0.0.1:9/fabric/org/ow2/asm/asm/9.6/asm-9.6.jar");
    // A sha1 and size given directly on the library entry are carried into the spec.
    EXPECT_EQ(files.downloads[1].sha1, "aa");
    EXPECT_EQ(files.downloads[1].size, 5u);
    EXPECT_EQ(files.downloads[2].url,
              "http://127.0.0.1:9/libraries/com/example/plain/1.0/plain-1.0.jar");
    EXPECT_EQ(path_utf8(files.downloads[2].path),
              "g/libraries/com/example/plain/1.0/plain-1.0.jar");
}

TEST(VersionFilesPlan, HostileProfilesAreRefused) {
    // Builds a one-library profile around the given artifact object, so each case changes only the
    // artifact.
    auto library = [](const std::string& artifact) {
        return R"({"id": "x", "libraries": [{"name": "a:b:1", "downloads": {"artifact": )" +
               artifact + "}}]}";
    };
    // An https address on the libraries host, so in the first three cases only the path is at
    // fault.
    const std::string ok_url = R"("url": "https://libraries.minecraft.net/a.jar")";
    for (const std::string& doc : {
             library(R"({"path": "../../../evil.jar", )" + ok_url + "}"),
             library(R"({"path": "/etc/evil.jar", )" + ok_url + "}"),
             library(R"({"path": "C:/Windows/evil.dll", )" + ok_url + "}"),
             library(R"({"path": "a/b.jar", "url": "file:///etc/passwd"})"),
             std::string(R"({"id": "x", "libraries": [{"name": "..:..:.."}]})"),
             std::string(R"({"id": "x", "downloads": {"client": {"url": "ftp://h/c.jar"}}})"),
             std::string(R"({"id": "x", "logging": {"client": {"file": {"id": "../../evil.xml",
                 "url": "https://piston-data.mojang.com/x.xml"}}}})"),
         }) {
        VersionProfile profile = parse_version_profile(Json::parse(doc));
        EXPECT_THROW(plan_version_files(profile, "x", GameLayout("g"), TargetSystem::linux_x64(),
                                        mirror_endpoints()),
                     UnsafeDocumentError)
            << doc;
    }
    // The asset index id becomes a file name under assets/indexes, so an id that climbs out is
    // refused when the index is planned.
    VersionProfile bad_index = parse_version_profile(Json::parse(
        R"({"id": "x", "assetIndex": {"id": "../../evil", "url": "https://piston-meta.mojang.com/i.json"}})"));
    EXPECT_THROW(plan_asset_index(bad_index, GameLayout("g"), mirror_endpoints()),
                 UnsafeDocumentError);
}

// Unlike the hostile cases, these shape errors are caught at parse time as InstallError. The
// message names the profile id and the missing key; a libraries object instead of an array and a
// top-level array are also refused.
TEST(VersionFilesPlan, MalformedProfilesNameTheProblem) {
    try {
        parse_version_profile(Json::parse(R"({"id": "1.0", "libraries": [{"rules": []}]})"));
        // Reached only if parsing accepted a library without a name.
        FAIL();
    } catch (const InstallError& e) {
        EXPECT_STREQ(e.what(), "Invalid version profile 1.0: missing \"name\"");
    }
    EXPECT_THROW(parse_version_profile(Json::parse(R"({"id": "1.0", "libraries": {}})")),
                 InstallError);
    EXPECT_THROW(parse_version_profile(Json::parse(R"([1, 2])")), InstallError);
}

// The 1.8 index has 734 names but only 722 distinct hashes, so each hash is fetched once. An
// object is addressed by its hash's first two hex digits and then the full hash, both under
// /resources and under assets/objects. E.g. bdf48e… goes to bd/bdf48e….
TEST(AssetPlan, ObjectsAreFetchedOnceAHash) {
    AssetIndex index = parse_asset_index(
        nlohmann::json::parse(std::ifstream(kFixtures + "/mojang/assets/indexes/1.8.json")));
    ASSERT_EQ(index.objects.size(), 734u);
    EXPECT_FALSE(index.is_virtual);
    auto files = plan_asset_objects(index, GameLayout("g"), mirror_endpoints());
    EXPECT_EQ(files.size(), 722u);         // distinct hashes
    // The first planned object is the index's first entry, so planning keeps index order and keeps
    // the first name of a repeated hash.
    const FileSpec& icon = files.front();  // "icons/icon_16x16.png"
    EXPECT_EQ(icon.url, kMirror + "/resources/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a");
    EXPECT_EQ(path_utf8(icon.path), "g/assets/objects/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a");
    EXPECT_EQ(icon.size, 3665u);
    // A non-virtual index without map_to_resources needs no copies under names.
    EXPECT_TRUE(plan_asset_copies(index, "1.8", GameLayout("g")).empty());
}

// Old layouts copy objects under their names: a virtual index gets one copy per name, 1120 copies
// from 596 objects. Each copy goes from the hashed object path to assets/virtual/<index
// id>/<name>.
TEST(AssetPlan, OldLayoutsCopyObjectsUnderTheirNames) {
    AssetIndex legacy = parse_asset_index(
        nlohmann::json::parse(std::ifstream(kFixtures + "/mojang/assets/indexes/legacy.json")));
    ASSERT_TRUE(legacy.is_virtual);
    auto copies = plan_asset_copies(legacy, "legacy", GameLayout("g"));
    ASSERT_EQ(copies.size(), 1120u);  // every name, although only 596 distinct objects
    // Copies follow index order: the second entry is the 16×16 icon.
    EXPECT_EQ(path_utf8(copies[1].to), "g/assets/virtual/legacy/icons/icon_16x16.png");
    EXPECT_EQ(path_utf8(copies[1].from),
              "g/assets/objects/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a");

    // With map_to_resources the copies go straight to resources/<name> under the layout root, and
    // the index id "pre-1.6" does not appear in the path.
    AssetIndex pre16 = parse_asset_index(nlohmann::json::parse(R"({"map_to_resources": true,
        "objects": {"sound/step/grass1.ogg": {"hash": "227ac80f2dee0fcd5dbc2a6fe7a2a6a0ae1dc72d", "size": 7}}})"));
    copies = plan_asset_copies(pre16, "pre-1.6", GameLayout("g"));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(path_utf8(copies[0].to), "g/resources/sound/step/grass1.ogg");
}

// A hash that is a path is refused while parsing, before any plan exists. A name that escapes is
// accepted by parse_asset_index and refused only when copies are planned. An objects array is a
// shape error, InstallError.
TEST(AssetPlan, HostileIndexesAreRefused) {
    EXPECT_THROW(parse_asset_index(nlohmann::json::parse(R"({"objects": {"a": {"hash":
        "../../../../../../../../../../../../../../../../../../etc/x", "size": 1}}})")),
                 UnsafeDocumentError);
    AssetIndex escaping = parse_asset_index(nlohmann::json::parse(R"({"virtual": true,
        "objects": {"../../../evil": {"hash": "227ac80f2dee0fcd5dbc2a6fe7a2a6a0ae1dc72d", "size": 1}}})"));
    EXPECT_THROW(plan_asset_copies(escaping, "legacy", GameLayout("g")), UnsafeDocumentError);
    EXPECT_THROW(parse_asset_index(nlohmann::json::parse(R"({"objects": []})")), InstallError);
}

}  // namespace
}  // namespace norvane::engine
