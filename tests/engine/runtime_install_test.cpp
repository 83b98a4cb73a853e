// Java runtimes from a loopback mirror of Mojang's runtime distribution, the automatic choice
// of the Java executable and the Java check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "engine/errors.h"
#include "engine/installer.h"
#include "engine/minecraft_engine.h"
#include "engine/runtime.h"
#include "engine/runtime_installer.h"
#include "engine/safe_path.h"
#include "install_check.h"
#include "net/download.h"
#include "net/hash.h"
#include "support/runtime_mirror.h"
#include "support/test_game.h"

namespace norvane::engine {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::TempFolder;
using Lines = std::vector<std::string>;

const std::string kGamma = "java-runtime-gamma";

InstallOptions quick_options() {
    InstallOptions options;
    options.download.retry_delay = std::chrono::milliseconds(5);
    return options;
}

fs::path runtime_folder(const fs::path& game, const std::string& component = kGamma) {
    return runtime_dir(GameLayout(game), component, "linux");
}

TEST(JavaRuntimeInstall, CompleteFromTheMirrorAndLeftInPlaceAfterwards) {
    test::GameMirror mirror(test::GameMirrorOptions{.versions = {}});
    test::RuntimeMirror runtime = test::serve_java_runtime(mirror);
    TempFolder game;
    install_runtime(kGamma, game.path(), {}, mirror.endpoints(), quick_options());
    testing::expect_runtime_complete(runtime_folder(game.path()), runtime);
    EXPECT_FALSE(fs::exists(runtime_staging_dir(GameLayout(game.path()), kGamma, "linux")));

    // The compressed form of every file that has one, the raw form of the others.
    for (const std::string& url : runtime.lzma_urls)
        EXPECT_EQ(mirror.server().request_count(url.substr(mirror.server().base_url().size())), 1u)
            << url;
    for (const std::string& url : runtime.raw_only_urls)
        EXPECT_EQ(mirror.server().request_count(url.substr(mirror.server().base_url().size())), 1u)
            << url;
    EXPECT_EQ(mirror.server().request_count(), 2 + runtime.files.size());

    // Installed: not even the list is asked for again. Another component is installed beside.
    install_runtime(kGamma, game.path(), {}, mirror.endpoints(), quick_options());
    EXPECT_EQ(mirror.server().request_count(), 2 + runtime.files.size());
    install_runtime("jre-legacy", game.path(), {}, mirror.endpoints(), quick_options());
    testing::expect_runtime_complete(runtime_folder(game.path(), "jre-legacy"), runtime);

    // The installed java is the machine's JVM behind the runtime's own script.
    fs::path java = *get_runtime_executable_path(kGamma, game.path());
    EXPECT_NO_THROW(check_java_executable(java.string()));
}

TEST(JavaRuntimeInstall, WrongBytesAreFetchedAgainAndARuntimeThatCannotBeHadFails) {
    test::GameMirror mirror(test::GameMirrorOptions{.versions = {}});
    test::RuntimeMirror runtime = test::serve_java_runtime(mirror);
    // One wrong body: two on the same compressed file could both unpack past its size, and a
    // file that breaks its size twice is not asked for a third time.
    test::Faults corrupt;
    corrupt.corrupt_times = 1;
    mirror.set_faults(test::GameMirror::Service::data, corrupt);
    TempFolder game;
    install_runtime(kGamma, game.path(), {}, mirror.endpoints(), quick_options());
    testing::expect_runtime_complete(runtime_folder(game.path()), runtime);

    const std::pair<std::string, std::string> failures[] = {
        {"minecraft-java-exe", "Java runtime minecraft-java-exe is not available for linux"},
        {"no-such-runtime", "Java runtime no-such-runtime is not available for linux"},
    };
    for (const auto& [component, message] : failures) {
        try {
            install_runtime(component, game.path(), {}, mirror.endpoints(), quick_options());
            ADD_FAILURE() << component;
        } catch (const InstallError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    InstallOptions arm = quick_options();
    arm.system = TargetSystem{"linux", "arm64", "6.1"};
    EXPECT_THROW(install_runtime(kGamma, game.path(), {}, mirror.endpoints(), arm), InstallError);
}

TEST(JavaRuntimeInstall, HostileManifestWritesNothingOutsideAndInstallsNothing) {
    test::GameMirror mirror(test::GameMirrorOptions{.versions = {}});
    test::RuntimeMirrorOptions options;
    options.edit_manifest = [](Json& manifest) {
        manifest["files"]["lib/escape"] = {{"type", "link"}, {"target", "../../../../../../etc"}};
    };
    test::serve_java_runtime(mirror, options);
    TempFolder game;
    EXPECT_THROW(install_runtime(kGamma, game.path(), {}, mirror.endpoints(), quick_options()),
                 UnsafeDocumentError);
    EXPECT_FALSE(fs::exists(game.path() / "runtime" / kGamma / "linux" / kGamma));

    // A runtime list nested too deep or too large is refused before it is read whole.
    std::string list_url = mirror.file(test::runtime_list_public_url())->url;
    std::string list_path = list_url.substr(mirror.server().base_url().size());
    const std::pair<test::HttpResponse, std::string> refused[] = {
        {test::HttpResponse::json(200, std::string(100000, '[') + std::string(100000, ']')),
         "the document nests deeper than 512 levels"},
        {test::HttpResponse::generated(
             (4 << 20) + 1,
             [](std::uint64_t, std::span<char> out) { std::fill(out.begin(), out.end(), ' '); }),
         "the answer exceeds the limit of 4194304 bytes"},
    };
    for (const auto& c : refused) {
        mirror.server().route("GET", list_path, [&](const test::HttpRequest&) { return c.first; });
        try {
            install_runtime(kGamma, game.path(), {}, mirror.endpoints(), quick_options());
            ADD_FAILURE() << "not refused: " << c.second;
        } catch (const InstallError& e) {
            EXPECT_EQ(std::string(e.what()), "Fetching the Java runtime list failed: " + c.second);
        }
    }
}

TEST(JavaRuntimeInstall, CompressedFormsAreCheckedAsTransferredAndAsUnpacked) {
    // bin/java is fetched in its LZMA form: a wrong digest of either form fails the install,
    // and the failed install leaves neither a runtime nor its staging folder.
    struct Case {
        const char* form;    // the manifest's download entry whose digest is wrong
        const char* reason;  // in the failure
    };
    for (const Case& c :
         {Case{"lzma", "transferred SHA-1 mismatch"}, Case{"raw", "SHA-1 mismatch"}}) {
        SCOPED_TRACE(c.form);
        test::GameMirror mirror(test::GameMirrorOptions{.versions = {}});
        test::RuntimeMirrorOptions options;
        options.edit_manifest = [&](Json& manifest) {
            manifest["files"]["bin/java"]["downloads"][c.form]["sha1"] = net::sha1_hex("other");
        };
        test::serve_java_runtime(mirror, options);
        TempFolder game;
        InstallOptions once = quick_options();
        once.download.max_attempts = 1;
        try {
            install_runtime(kGamma, game.path(), {}, mirror.endpoints(), once);
            ADD_FAILURE() << "no failure";
        } catch (const net::DownloadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(runtime_folder(game.path())));
        EXPECT_FALSE(fs::exists(runtime_staging_dir(GameLayout(game.path()), kGamma, "linux")));
    }
}

TEST(JavaRuntimeInstall, FilesFollowTheDownloadersRulesForBusyAndBrokenHosts) {
    // A files host that answers 429 beyond two answers at once only slows the install (two
    // answers are held until both are held and a 429 went out).
    {
        test::GameMirror mirror(test::GameMirrorOptions{.versions = {}});
        test::RuntimeMirror runtime = test::serve_java_runtime(mirror);
        mirror.set_faults(test::GameMirror::Service::data,
                          test::Faults{.retry_after = "1", .stall_times = 2, .max_in_flight = 2});
        auto throttled = [](const std::vector<test::HttpRequest>& log) {
            return std::any_of(log.begin(), log.end(),
                               [](const test::HttpRequest& r) { return r.status == 429; });
        };
        std::jthread release([&] {
            mirror.server().wait_for_stalls(2);
            mirror.server().wait_for(throttled);
            mirror.server().release_stalls();
        });
        TempFolder game;
        install_runtime(kGamma, game.path(), {}, mirror.endpoints(), quick_options());
        testing::expect_runtime_complete(runtime_folder(game.path()), runtime);
        EXPECT_TRUE(throttled(mirror.server().requests()));
    }
    // bin/java's LZMA form unpacks past the size the manifest declares: fetched twice, then
    // the install fails.
    {
        test::GameMirror mirror(test::GameMirrorOptions{.versions = {}});
        std::string lzma_url;
        test::RuntimeMirrorOptions options;
        options.edit_manifest = [&](Json& manifest) {
            Json& downloads = manifest["files"]["bin/java"]["downloads"];
            downloads["raw"]["size"] = downloads["raw"]["size"].get<std::uint64_t>() - 1;
            lzma_url = downloads["lzma"]["url"];
        };
        test::serve_java_runtime(mirror, options);
        TempFolder game;
        try {
            install_runtime(kGamma, game.path(), {}, mirror.endpoints(), quick_options());
            ADD_FAILURE() << "no failure";
        } catch (const net::DownloadError& e) {
            EXPECT_NE(std::string(e.what()).find("larger than the expected"), std::string::npos)
                << e.what();
        }
        std::string path = mirror.file(lzma_url)->url.substr(mirror.server().base_url().size());
        EXPECT_EQ(mirror.server().request_count(path), 2u);
        EXPECT_FALSE(fs::exists(runtime_folder(game.path())));
    }
}

// What get_automated_java_runtime logs, and what it returns.
struct Resolution {
    std::string result;
    Lines lines;
    Lines statuses;  // of the runtime install
};

Resolution resolve(const std::string& version, const fs::path& game,
                   const config::Endpoints& endpoints) {
    Resolution r;
    CallbackRecord callback{[&](const std::string& s) { r.statuses.push_back(s); }, {}, {}};
    r.result = get_automated_java_runtime(
        version, game, [&](const std::string& line) { r.lines.push_back(line); }, endpoints,
        quick_options(), callback);
    return r;
}

TEST(AutomatedJavaRuntime, LogLinesAndResults) {
    test::GameMirror mirror(test::GameMirrorOptions{.versions = {"1.20.1", "1.6.4"}});
    test::serve_java_runtime(mirror);
    TempFolder game;
    for (const char* id : {"1.20.1", "1.6.4"})
        install_minecraft_version(id, game.path(), {}, mirror.endpoints(), quick_options());
    const std::string java = (runtime_folder(game.path()) / "bin" / "java").string();
    const std::string required =
        "[System] Required Mojang runtime: 'java-runtime-gamma' - checking installation...";
    const std::string no_metadata =
        "[System] No explicit runtime metadata found in version profile (likely an alpha/beta "
        "version). Falling back to system Java.";

    // No network yet: the install fails, nothing is there, "java" it is.
    config::Endpoints offline = config::load_endpoints(
        R"({"mojang_meta": "http://127.0.0.1:1", "mojang_data": "http://127.0.0.1:1"})");
    Resolution r = resolve("1.20.1", game.path(), offline);
    EXPECT_EQ(r.result, "java");
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], required);
    EXPECT_TRUE(r.lines[1].starts_with(
        "[System Warning] Runtime installation encountered an issue: Fetching the Java runtime "
        "list failed: "))
        << r.lines[1];
    EXPECT_EQ(r.lines[2], "[System Warning] Mojang runtime path does not exist (" + java +
                              "). Falling back to system Java.");

    // Installed from the mirror (its progress reported), then found in place.
    for (int round = 0; round < 2; ++round) {
        r = resolve("1.20.1", game.path(), mirror.endpoints());
        EXPECT_EQ(r.result, java);
        EXPECT_EQ(r.lines, (Lines{required, "[System] Mojang runtime resolved: " + java}));
        EXPECT_EQ(r.statuses, round == 0
                                  ? (Lines{"Downloading Java runtime java-runtime-gamma...",
                                           "Installed Java runtime java-runtime-gamma 17.0.15"})
                                  : Lines{});
    }

    r = resolve("1.6.4", game.path(), mirror.endpoints());
    EXPECT_EQ(r.result, "java");
    EXPECT_EQ(r.lines, Lines{no_metadata});

    r = resolve("1.12.2", game.path(), mirror.endpoints());
    EXPECT_EQ(r.result, "java");
    EXPECT_EQ(r.lines, (Lines{"[System Warning] Could not determine required runtime for "
                              "'1.12.2': Version 1.12.2 is not installed",
                              no_metadata}));

    // Without a log callback nothing is logged and the answer is the same.
    EXPECT_EQ(get_automated_java_runtime("1.20.1", game.path(), {}, mirror.endpoints()), java);
}

std::string check_failure(const std::string& path) {
    try {
        check_java_executable(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

std::string not_found(const std::string& path) {
    return "Java runtime not found at: '" + path +
           "'\n\nThe Mojang runtime download may have failed, or the path is invalid.\nYou can "
           "override the Java path manually in the Settings tab.";
}

TEST(JavaCheck, FoundMissingAndNotRunnable) {
    EXPECT_EQ(check_failure("java"), "no failure");
    EXPECT_EQ(check_failure(test::machine_java().string()), "no failure");

    TempFolder folder;
    const std::string missing = (folder.path() / "jdk" / "bin" / "java").string();
    EXPECT_EQ(check_failure(missing), not_found(missing));

    // There but not a program: the system's own error, not "not found".
    fs::path text = folder.path() / "java.txt";
    std::ofstream(text) << "not a program";
    std::string failure = check_failure(text.string());
    EXPECT_NE(failure, "no failure");
    EXPECT_EQ(failure.find("Java runtime not found"), std::string::npos) << failure;

    // A search path without java.
    std::string path = std::getenv("PATH");
    setenv("PATH", folder.path().c_str(), 1);
    failure = check_failure("java");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(failure, not_found("java"));
}

}  // namespace
}  // namespace norvane::engine
