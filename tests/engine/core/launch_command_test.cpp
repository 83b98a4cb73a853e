// The launch command, checked against argument lists worked out by hand from the real
// profiles of 1.20.1 and 1.8.9 and the installed Fabric profile.
#include "engine/launch_command.h"
#include "engine/errors.h"
#include "engine/inherit.h"
#include "engine/safe_path.h"
#include "game_folder.h"

#include <gtest/gtest.h>

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;
using testing::GameFolder;

// Never created: the tests that build from a parsed fixture profile only compose paths under it,
// so the expected strings can be spelled out in full.
const fs::path kRoot = "/games/mc";
// A fixed token that the tests count and locate in the finished command.
const std::string kToken = "eyJhbGciOiJIUzI1NiJ9.secret-token";
// The player's id, expected after --uuid and inside the 1.6.4 session text.
const std::string kUuid = "069a79f444e94726a5befca90e38aaf5";

// A path under `root` written '/'-separated, as the system writes it.
std::string at(const std::string& relative, const fs::path& root = kRoot) {
    // Appends one component per '/'-separated piece with fs::path's operator/, so the result uses
    // the platform's own separator, as the engine's paths do; at("versions/1.8.9/natives") gives
    // /games/mc/versions/1.8.9/natives on POSIX, and an empty relative gives the root itself,
    // which the tests use for --gameDir.
    fs::path path = root;
    // The last piece is taken with end == npos, where substr runs to the end of the text; start
    // then wraps to 0, but the guard stops the loop first. For "a/b": find gives 1 and the piece
    // "a", then start is 2, find gives npos and the piece "b", and the loop ends.
    for (std::size_t start = 0, end = 0; !relative.empty() && end != std::string::npos;
         start = end + 1) {
        end = relative.find('/', start);
        path /= utf8_path(relative.substr(start, end - start));
    }
    // Copied byte for byte from the UTF-8 form, so non-ASCII components stay UTF-8 on every
    // platform rather than taking the native narrow encoding.
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Each library under libraries/ is followed by the separator and the client jar comes last without
// one; {"x.jar"} with "c.jar" gives "/games/mc/libraries/x.jar:/games/mc/c.jar". ':' matches the
// Linux target; the Windows test looks for ';'.
std::string classpath(const Strings& libraries, const std::string& client, char separator = ':',
                      const fs::path& root = kRoot) {
    std::string joined;
    for (const std::string& library : libraries)
        joined += at("libraries/" + library, root) + separator;
    return joined + at(client, root);
}

// The options every launch test starts from; expected_1201 hard-codes these values (Steve, -Xmx2G
// -Xms2G, the java path and launcher version 1.0.1).
LaunchOptions player() {
    LaunchOptions options;
    options.username = "Steve";
    options.uuid = kUuid;
    options.token = kToken;
    options.jvmArguments = {"-Xmx2G", "-Xms2G"};
    options.executablePath = "/opt/java/bin/java";
    options.launcherVersion = "1.0.1";
    return options;
}

VersionProfile fixture_profile(const std::string& relative) {
    // The fixture's location comes from the NORVANE_FIXTURES_DIR macro and is turned into a path
    // through utf8_path.
    return read_version_profile(utf8_path(std::string(NORVANE_FIXTURES_DIR) + "/" + relative));
}

// The classpath entries expected for 1.20.1 on 64-bit Linux, in the order given: the Linux native
// jars are among them, and entries for other systems are absent.
const Strings k1201Libraries = {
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
    "io/netty/netty-transport-native-epoll/4.1.82.Final/"
    "netty-transport-native-epoll-4.1.82.Final-linux-aarch_64.jar",
    "io/netty/netty-transport-native-epoll/4.1.82.Final/"
    "netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar",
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
    "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1-natives-linux.jar",
    "org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1.jar",
    "org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1-natives-linux.jar",
    "org/lwjgl/lwjgl-openal/3.3.1/lwjgl-openal-3.3.1.jar",
    "org/lwjgl/lwjgl-openal/3.3.1/lwjgl-openal-3.3.1-natives-linux.jar",
    "org/lwjgl/lwjgl-opengl/3.3.1/lwjgl-opengl-3.3.1.jar",
    "org/lwjgl/lwjgl-opengl/3.3.1/lwjgl-opengl-3.3.1-natives-linux.jar",
    "org/lwjgl/lwjgl-stb/3.3.1/lwjgl-stb-3.3.1.jar",
    "org/lwjgl/lwjgl-stb/3.3.1/lwjgl-stb-3.3.1-natives-linux.jar",
    "org/lwjgl/lwjgl-tinyfd/3.3.1/lwjgl-tinyfd-3.3.1.jar",
    "org/lwjgl/lwjgl-tinyfd/3.3.1/lwjgl-tinyfd-3.3.1-natives-linux.jar",
    "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
    "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
    "org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar",
};

// 1.20.1 on 64-bit Linux: the profile's JVM arguments (no macOS, Windows or x86 ones), the
// player's, the logging configuration, the main class, and the game arguments without the
// feature-guarded ones.
Strings expected_1201(const std::string& version_name, const Strings& extra_jvm,
                      const std::string& main_class, const std::string& cp) {
    // The natives folder follows the version name passed in, so the loader profile gets its own
    // folder under its id, not the release's.
    const std::string natives = at("versions/" + version_name + "/natives");
    // The head of the command: on Linux, "-cp" is element 7 and the classpath element 8; on
    // Windows one extra profile argument comes first and moves "-cp" to 8.
    Strings command = {"/opt/java/bin/java",
                       "-Djava.library.path=" + natives,
                       "-Djna.tmpdir=" + natives,
                       "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + natives,
                       "-Dio.netty.native.workdir=" + natives,
                       "-Dminecraft.launcher.brand=NorvaneClient",
                       "-Dminecraft.launcher.version=1.0.1",
                       "-cp",
                       cp};
    // Extra profile JVM arguments, such as the loader's, land after the classpath and before the
    // player's heap options.
    command.insert(command.end(), extra_jvm.begin(), extra_jvm.end());
    // The player's JVM arguments follow the profile's, then the logging file, the main class and
    // the game arguments; assetIndex "5" comes from the 1.20.1 profile, and clientId and xuid are
    // empty because player() sets no value for them.
    Strings rest = {"-Xmx2G",
                    "-Xms2G",
                    "-Dlog4j.configurationFile=" + at("assets/log_configs/client-1.12.xml"),
                    main_class,
                    "--username",
                    "Steve",
                    "--version",
                    version_name,
                    "--gameDir",
                    at(""),
                    "--assetsDir",
                    at("assets"),
                    "--assetIndex",
                    "5",
                    "--uuid",
                    kUuid,
                    "--accessToken",
                    kToken,
                    "--clientId",
                    "",
                    "--xuid",
                    "",
                    "--userType",
                    "msa",
                    "--versionType",
                    "release"};
    command.insert(command.end(), rest.begin(), rest.end());
    return command;
}

// Whole-vector equality: any extra, missing or reordered element fails the test.
TEST(LaunchCommand, Release1201OnLinux) {
    Strings command = build_launch_command(fixture_profile("mojang/versions/1.20.1.json"), "1.20.1",
                                           GameLayout(kRoot), player(), TargetSystem::linux_x64());
    EXPECT_EQ(command, expected_1201("1.20.1", {}, "net.minecraft.client.main.Main",
                                     classpath(k1201Libraries, "versions/1.20.1/1.20.1.jar")));
}

// This profile has no JVM argument list of its own, so the expected head holds only the natives
// path, brand and version before -cp.
TEST(LaunchCommand, Release189UsesTheClassicJvmArgumentsAndItsNativesFolder) {
    const Strings libraries = {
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
        // LWJGL 2.9.4 (2.9.2 is for macOS); the natives-only entries are unpacked instead
        "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
        "org/lwjgl/lwjgl/lwjgl_util/2.9.4-nightly-20150209/lwjgl_util-2.9.4-nightly-20150209.jar",
        "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
        "lwjgl-platform-2.9.4-nightly-20150209.jar",
        "tv/twitch/twitch/6.5/twitch-6.5.jar",
    };
    LaunchOptions offline = player();
    offline.token.clear();
    // Both the token and the uuid are empty; the expected command still keeps "--uuid" and
    // "--accessToken", each followed by an empty element, so empty values are filled in rather
    // than dropped.
    offline.uuid = "";
    Strings command = build_launch_command(fixture_profile("mojang/versions/1.8.9.json"), "1.8.9",
                                           GameLayout(kRoot), offline, TargetSystem::linux_x64());
    // The arguments of this profile end with "--userProperties {}" and user type "legacy" instead
    // of clientId, xuid and "msa".
    EXPECT_EQ(command,
              (Strings{"/opt/java/bin/java",
                       "-Djava.library.path=" + at("versions/1.8.9/natives"),
                       "-Dminecraft.launcher.brand=NorvaneClient",
                       "-Dminecraft.launcher.version=1.0.1",
                       "-cp",
                       classpath(libraries, "versions/1.8.9/1.8.9.jar"),
                       "-Xmx2G",
                       "-Xms2G",
                       "-Dlog4j.configurationFile=" + at("assets/log_configs/client-1.7.xml"),
                       "net.minecraft.client.main.Main",
                       "--username",
                       "Steve",
                       "--version",
                       "1.8.9",
                       "--gameDir",
                       at(""),
                       "--assetsDir",
                       at("assets"),
                       "--assetIndex",
                       "1.8",
                       "--uuid",
                       "",
                       "--accessToken",
                       "",
                       "--userProperties",
                       "{}",
                       "--userType",
                       "legacy"}));
}

TEST(LaunchCommand, WindowsRulesSelectWindowsNativesArgumentsAndSeparator) {
    LaunchOptions options = player();
    options.executablePath = "";  // white space or nothing: java from the PATH
    Strings command = build_launch_command(fixture_profile("mojang/versions/1.20.1.json"), "1.20.1",
                                           GameLayout(kRoot), options, TargetSystem::windows_x64());
    // An empty executablePath makes the command start with a bare "java".
    EXPECT_EQ(command[0], "java");
    // Windows-only profile argument, placed before the natives properties.
    EXPECT_EQ(command[1],
              "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe."
              "heapdump");
    ASSERT_EQ(command[8], "-cp");
    const std::string& cp = command[9];
    // A ':' directly before the root would mean the Linux separator had been used between entries.
    EXPECT_EQ(cp.find(':' + at("")), std::string::npos) << "no ':' between entries";
    // All three Windows variants of the LWJGL natives stay, each followed by ';', so none of them
    // is the last entry.
    for (const char* variant :
         {"natives-windows.jar", "natives-windows-x86.jar", "natives-windows-arm64.jar"}) {
        EXPECT_NE(cp.find(at("libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-") + variant + ";"),
                  std::string::npos)
            << variant;
    }
    // No Linux-only jar survives the Windows rules.
    EXPECT_EQ(cp.find("linux"), std::string::npos);
    // 43 libraries without rules, 7 LWJGL natives in 3 Windows variants, the client.
    EXPECT_EQ(std::count(cp.begin(), cp.end(), ';'), 43 + 21 + 1 - 1);
    EXPECT_TRUE(cp.ends_with(";" + at("versions/1.20.1/1.20.1.jar")));

    // 32-bit Windows also gets the smaller thread stack.
    TargetSystem x86 = TargetSystem::windows_x64();
    // Only the architecture changes; the x86 rule adds -Xss1M right after the heap-dump argument,
    // at index 2.
    x86.arch = "x86";
    command = build_launch_command(fixture_profile("mojang/versions/1.20.1.json"), "1.20.1",
                                   GameLayout(kRoot), options, x86);
    EXPECT_EQ(command[2], "-Xss1M");
}

TEST(LaunchCommand, FabricProfileMergedOntoItsRelease) {
    GameFolder game;
    // Both profiles go to versions/<id>/<id>.json; the loader profile names 1.20.1 as its parent,
    // so that one has to be installed first for the merge to find it.
    game.install_profile("1.20.1", "mojang/versions/1.20.1.json");
    const std::string id = "fabric-loader-0.14.21-1.20.1";
    game.install_profile(id, "fabric/fabric-loader-0.14.21-1.20.1.installed-profile.json");

    // Unlike build_launch_command, this reads the profile and its parents from the game folder by
    // id.
    Strings command = get_minecraft_command(id, game.path(), player(), TargetSystem::linux_x64());
    const Strings fabric = {
        "net/fabricmc/tiny-mappings-parser/0.3.0+build.17/tiny-mappings-parser-0.3.0+build.17.jar",
        "net/fabricmc/sponge-mixin/0.12.5+mixin.0.8.5/sponge-mixin-0.12.5+mixin.0.8.5.jar",
        "net/fabricmc/tiny-remapper/0.8.2/tiny-remapper-0.8.2.jar",
        "net/fabricmc/access-widener/2.1.0/access-widener-2.1.0.jar",
        "org/ow2/asm/asm/9.5/asm-9.5.jar",
        "org/ow2/asm/asm-analysis/9.5/asm-analysis-9.5.jar",
        "org/ow2/asm/asm-commons/9.5/asm-commons-9.5.jar",
        "org/ow2/asm/asm-tree/9.5/asm-tree-9.5.jar",
        "org/ow2/asm/asm-util/9.5/asm-util-9.5.jar",
        "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
        "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar",
    };
    // The loader's libraries come first on the classpath, then the release's.
    Strings libraries = fabric;
    libraries.insert(libraries.end(), k1201Libraries.begin(), k1201Libraries.end());
    // Relative to the real folder: the game starts there, whatever folder the caller is in.
    fs::path root = fs::absolute(game.path()).lexically_normal();
    // The client jar stays versions/1.20.1/1.20.1.jar, because the merged profile's jar names the
    // parent, while --version and the natives folder take the loader's id; the main class is the
    // loader's.
    Strings expected = expected_1201(id, {"-DFabricMcEmu= net.minecraft.client.main.Main "},
                                     "net.fabricmc.loader.impl.launch.knot.KnotClient",
                                     classpath(libraries, "versions/1.20.1/1.20.1.jar", ':', root));
    // expected_1201 builds every path under kRoot; each occurrence of kRoot's text, including the
    // many inside the classpath string, is swapped for the real root's text.
    for (std::string& element : expected) {
        std::string fixed = at("", kRoot);
        // Each search starts again from position 0 and runs until no occurrence is left.
        for (std::size_t pos; (pos = element.find(fixed)) != std::string::npos;)
            element.replace(pos, fixed.size(), at("", root));
    }
    EXPECT_EQ(command, expected);
}

// The child's lwjgl 3.3.2 takes the place of the parent's 3.3.1, while the natives-linux entry of
// the same artifact stays because its classifier differs. Child libraries come first and the
// parent's remaining ones follow. Game arguments are joined parent first; jvm, type and the
// parent's libraries carry over; id and mainClass are the child's; inheritsFrom is dropped; "jar"
// names the parent. ordered_json keeps key order, so comparing dump() texts also checks that
// order.
TEST(LaunchCommand, ChildLibrariesReplaceTheParentsOfTheSameArtifactAndClassifier) {
    Json parent = Json::parse(R"({"id": "1.0", "mainClass": "Main", "type": "release",
        "arguments": {"game": ["--a"], "jvm": ["-cp", "${classpath}"]},
        "libraries": [{"name": "org.lwjgl:lwjgl:3.3.1"}, {"name": "org.lwjgl:lwjgl:3.3.1:natives-linux"},
                      {"name": "com.google:gson:2.10"}]})");
    Json child = Json::parse(R"({"id": "loader", "inheritsFrom": "1.0", "mainClass": "Loader",
        "arguments": {"game": ["--b"]},
        "libraries": [{"name": "org.lwjgl:lwjgl:3.3.2", "url": "https://maven.fabricmc.net/"}]})");
    Json merged = merge_profile_documents(child, parent);
    EXPECT_EQ(merged.dump(),
              Json::parse(R"({"id": "loader", "mainClass": "Loader", "type": "release",
        "arguments": {"game": ["--a", "--b"], "jvm": ["-cp", "${classpath}"]},
        "libraries": [{"name": "org.lwjgl:lwjgl:3.3.2", "url": "https://maven.fabricmc.net/"},
                      {"name": "org.lwjgl:lwjgl:3.3.1:natives-linux"}, {"name": "com.google:gson:2.10"}],
        "jar": "1.0"})")
                  .dump());
}

TEST(LaunchCommand, BrokenInheritanceChains) {
    GameFolder game;
    game.write("versions/a/a.json", R"({"id": "a", "inheritsFrom": "b", "mainClass": "M"})");
    game.write("versions/b/b.json", R"({"id": "b", "inheritsFrom": "a"})");
    game.write("versions/c/c.json", R"({"id": "c", "inheritsFrom": "missing"})");
    game.write("versions/d/d.json", R"({"id": "d", "inheritsFrom": "../../outside"})");
    GameLayout layout(game.path());
    // Returns the message, or "no failure" if nothing was thrown, so a missing throw shows up as a
    // mismatch in the text.
    auto message = [&](const std::string& id) {
        try {
            load_version_profile(layout, id);
        } catch (const InstallError& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    // a and b inherit from each other; the cycle is reported from the id that was asked for.
    EXPECT_EQ(message("a"), "Version a inherits from itself through a");
    EXPECT_EQ(message("c"), "Version missing is not installed");
    EXPECT_EQ(message("nothing"), "Version nothing is not installed");
    // A parent id that climbs out of versions/ is refused with its own error type instead of being
    // read.
    EXPECT_THROW(load_version_profile(layout, "d"), UnsafeDocumentError);
}

TEST(LaunchCommand, PlaceholdersAreFilledOnceAndUnknownOnesKept) {
    std::map<std::string, std::string> values = {{"a", "${b}"}, {"b", "B"}, {"empty", ""}};
    // One pass only: ${a} becomes the text "${b}", which is not expanded again, and ${empty}
    // becomes nothing.
    EXPECT_EQ(fill_placeholders("x${a}y${b}z${empty}", values), "x${b}yBz");
    // Unknown names are kept as written, and an unclosed "${b" stays literal.
    EXPECT_EQ(fill_placeholders("${unknown}-${b", values), "${unknown}-${b");
    // "$b}" and "{b}" are not placeholders; only the full "${b}" is replaced, by B.
    EXPECT_EQ(fill_placeholders("$b}{b}${b}", values), "$b}{b}B");

    // A player named like a placeholder stays that name; the token is nowhere else.
    LaunchOptions options = player();
    // Because substitution runs once, the name's value is not expanded again: the literal text
    // appears once and the token appears once, in its own slot.
    options.username = "${auth_access_token}";
    Strings command = build_launch_command(fixture_profile("mojang/versions/1.20.1.json"), "1.20.1",
                                           GameLayout(kRoot), options, TargetSystem::linux_x64());
    EXPECT_EQ(std::count(command.begin(), command.end(), "${auth_access_token}"), 1);
    EXPECT_EQ(std::count(command.begin(), command.end(), kToken), 1);
}

TEST(LaunchCommand, TheTokenIsNeverAmongTheFirstTenElements) {
    LaunchOptions bare = player();
    // No player JVM arguments, so the command head is as short as it gets and the token has the
    // fewest elements to hide behind.
    bare.jvmArguments.clear();
    for (const char* id :
         {"1.20.1", "1.20.4", "1.19.4", "1.18.2", "1.16.5", "1.12.2", "1.8.9", "1.7.10", "1.6.4"}) {
        Strings command =
            build_launch_command(fixture_profile(std::string("mojang/versions/") + id + ".json"),
                                 id, GameLayout(kRoot), bare, TargetSystem::linux_x64());
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(command[i].find(kToken), std::string::npos) << id << " element " << i;
        EXPECT_EQ(
            std::count_if(command.begin(), command.end(),
                          [](const std::string& e) { return e.find(kToken) != std::string::npos; }),
            1)
            << id;
    }
    // 1.6.4 passes the token inside its session text.
    Strings old = build_launch_command(fixture_profile("mojang/versions/1.6.4.json"), "1.6.4",
                                       GameLayout(kRoot), bare, TargetSystem::linux_x64());
    // The session element "token:<token>:<uuid>" must directly follow "--session".
    EXPECT_EQ(std::find(old.begin(), old.end(), "token:" + kToken + ":" + kUuid) -
                  std::find(old.begin(), old.end(), "--session"),
              1);

    // A short profile that asks for the token early: it moves to the end with its option.
    VersionProfile early = parse_version_profile(Json::parse(R"({"id": "early", "mainClass": "M",
        "minecraftArguments": "--accessToken ${auth_access_token} --username ${auth_player_name}"})"));
    // The head without player options takes six elements (java, natives path, brand, version, -cp,
    // classpath), so M is element 6; the --accessToken pair is moved after --username, option
    // first, then its value.
    Strings command =
        build_launch_command(early, "early", GameLayout(kRoot), bare, TargetSystem::linux_x64());
    EXPECT_EQ(Strings(command.begin() + 6, command.end()),
              (Strings{"M", "--username", "Steve", "--accessToken", kToken}));
}

// One case each: a number as an argument, a rule object without a value, a value array holding a
// non-string, jvm given as a string instead of an array, and no mainClass.
TEST(LaunchCommand, MalformedArgumentsAndMissingMainClassAreRefused) {
    for (const char* profile :
         {R"({"id": "x", "mainClass": "M", "arguments": {"game": [3]}})",
          R"({"id": "x", "mainClass": "M", "arguments": {"game": [{"rules": []}]}})",
          R"({"id": "x", "mainClass": "M", "arguments": {"jvm": [{"value": [1]}]}})",
          R"({"id": "x", "mainClass": "M", "arguments": {"jvm": "-cp"}})",
          R"({"id": "x", "minecraftArguments": "--a"})"}) {
        // The profile is parsed and built inside EXPECT_THROW, so the InstallError may come from
        // either step.
        EXPECT_THROW(build_launch_command(parse_version_profile(Json::parse(profile)), "x",
                                          GameLayout(kRoot), player(), TargetSystem::linux_x64()),
                     InstallError)
            << profile;
    }
}

}  // namespace
}  // namespace norvane::engine
