// Names from downloaded documents never lead outside their folder.
#include "engine/errors.h"
#include "engine/maven.h"
#include "engine/natives.h"
#include "engine/safe_path.h"

#include <gtest/gtest.h>

namespace norvane::engine {
namespace {

// safe_relative_path returns the path for a clean relative path made of forward-slash segments.
// The second argument is the label used in the error message.
TEST(SafePaths, RelativePathsStayInside) {
    EXPECT_EQ(path_utf8(safe_relative_path("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "x")),
              "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar");
    EXPECT_EQ(path_utf8(safe_relative_path("minecraft/sounds/a b.ogg", "x")),
              "minecraft/sounds/a b.ogg");
    // Besides ".." and absolute paths, it refuses the empty string, empty segments ("a//b", a
    // trailing slash), "." segments, backslashes, drive prefixes such as "c:", control characters
    // and scheme-like colons.
    for (const char* hostile :
         {"", "../evil.jar", "a/../../evil.jar", "a/..", "/etc/passwd", "C:/Windows/evil.dll",
          "c:evil", "a\\..\\..\\evil", "a//b", "./a", "a/./b", "a/b/", "a\nb", "file:evil"}) {
        EXPECT_THROW(safe_relative_path(hostile, "Library path"), UnsafeDocumentError) << hostile;
    }
    // The message names the label and quotes the refused path.
    try {
        safe_relative_path("../../x.jar", "Library path");
    } catch (const UnsafeDocumentError& e) {
        EXPECT_STREQ(e.what(), "Library path \"../../x.jar\" is refused: it leaves its folder");
    }
}

TEST(SafePaths, PlainNamesUrlsAndHashes) {
    // A single path segment may contain dots and spaces.
    for (const char* good : {"1.20.1", "fabric-loader-0.15.11-1.20.1", "1.14 Pre-Release 1"})
        EXPECT_TRUE(is_safe_path_component(good)) << good;
    // Separators, "." and "..", a drive name and a tab are all refused.
    for (const char* bad : {"", ".", "..", "../1.20.1", "a/b", "a\\b", "C:", "a\tb"})
        EXPECT_FALSE(is_safe_path_component(bad)) << bad;

    // Only http and https are accepted. The scheme is matched without regard to case, and a
    // numeric host with a port is allowed.
    EXPECT_NO_THROW(require_web_url("http://127.0.0.1:80/x", "Address"));
    EXPECT_NO_THROW(require_web_url("HTTPS://example.org/x", "Address"));
    // Other schemes, an empty text and a scheme-relative "//h/x" all throw.
    for (const std::string bad :
         {"file:///etc/passwd", "ftp://host/x", "javascript:x", "", "//h/x"})
        EXPECT_THROW(require_web_url(bad, "Address"), UnsafeDocumentError) << bad;

    // Exactly 40 lower-case hex digits. Upper case, shorter text and the empty string are
    // rejected.
    EXPECT_TRUE(is_sha1_hex("0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838"));
    for (const char* bad : {"../../../../../../../../../../../../../../etc/passwd",
                            "0C3EC587AF28E5A785C0B4A7B8A30F9A8F78F838", "0c3e", ""})
        EXPECT_FALSE(is_sha1_hex(bad)) << bad;
}

TEST(Maven, CoordinatesNameRepositoryPaths) {
    struct Case {
        const char* name;
        const char* classifier;
        const char* path;
    };
    // Dots in the group become folders, followed by artifact and version folders. A fourth
    // coordinate part or the classifier argument is appended with "-", and "@zip" replaces the
    // default jar extension.
    for (const Case& c : {
             Case{"org.lwjgl:lwjgl:3.3.1", "", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
             Case{"org.lwjgl:lwjgl:3.3.1:natives-linux", "",
                  "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"},
             Case{"tv.twitch:twitch-platform:6.5", "natives-windows-64",
                  "tv/twitch/twitch-platform/6.5/twitch-platform-6.5-natives-windows-64.jar"},
             Case{"net.fabricmc:intermediary:1.20.1@zip", "",
                  "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.zip"},
         }) {
        EXPECT_EQ(maven_path(c.name, c.classifier), c.path) << c.name;
    }
    // Empty text, fewer than three parts, an empty part, more than four parts and an empty
    // extension after "@" all throw InstallError.
    for (const char* bad : {"", "a:b", "a::c", "a:b:c:d:e", "a:b:c@"})
        EXPECT_THROW(maven_path(bad), InstallError) << bad;
}

TEST(Natives, EntriesAreFilteredAndKeptInside) {
    const std::filesystem::path dir = "natives";
    const std::vector<std::string> exclude = {"META-INF/"};
    // Maps an archive entry to its path under dir. Entries under an excluded prefix, and folder
    // entries ending in "/", give nullopt.
    EXPECT_EQ(natives_entry_target("liblwjgl64.so", exclude, dir), dir / "liblwjgl64.so");
    EXPECT_EQ(natives_entry_target("sub/lib.dll", exclude, dir), dir / "sub" / "lib.dll");
    EXPECT_EQ(natives_entry_target("META-INF/MANIFEST.MF", exclude, dir), std::nullopt);
    EXPECT_EQ(natives_entry_target("META-INF/", exclude, dir), std::nullopt);
    EXPECT_EQ(natives_entry_target("sub/", exclude, dir), std::nullopt);
    // Without the exclude, META-INF is unpacked like anything else.
    EXPECT_EQ(natives_entry_target("META-INF/MANIFEST.MF", {}, dir),
              dir / "META-INF" / "MANIFEST.MF");
    // These throw instead of giving nullopt, including "../". So the check that an entry stays
    // inside comes before the folder-entry skip that lets "sub/" pass quietly.
    for (const char* hostile :
         {"../evil.so", "a/../../evil.so", "/tmp/evil.so", "C:/evil.dll", "..\\evil.dll", "../"})
        EXPECT_THROW(natives_entry_target(hostile, exclude, dir), UnsafeDocumentError) << hostile;
}

}  // namespace
}  // namespace norvane::engine
