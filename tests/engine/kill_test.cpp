// An install killed with SIGKILL half-way leaves nothing half-written at a final path and no
// version (or Java runtime) that looks installed; the next install completes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "engine/installer.h"
#include "engine/runtime.h"
#include "engine/runtime_installer.h"
#include "engine/versions.h"
#include "install_check.h"
#include "support/game_mirror.h"

extern char** environ;

namespace norvane::engine {
namespace {

using test::GameMirror;

pid_t start_child(const std::vector<std::string>& args, const std::string& endpoints) {
    std::vector<std::string> env_text = {std::string("NORVANE_ENDPOINTS=") + endpoints};
    for (char** e = environ; *e; ++e) {
        if (!std::string_view(*e).starts_with("NORVANE_ENDPOINTS="))
            env_text.emplace_back(*e);
    }
    std::vector<char*> env;
    for (auto& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = NORVANE_INSTALL_CHILD;
    std::vector<char*> argv = {program.data()};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);
    return pid;
}

void set_latency(GameMirror& mirror, std::chrono::milliseconds latency) {
    for (auto service : {GameMirror::Service::meta, GameMirror::Service::launcher,
                         GameMirror::Service::launchermeta, GameMirror::Service::libraries,
                         GameMirror::Service::resources}) {
        test::Faults faults;
        faults.latency = latency;
        mirror.set_faults(service, faults);
    }
}

TEST(InstallKill, KilledInstallIsCompletedByTheNextRun) {
    test::GameMirrorOptions options;
    options.versions = {"1.8.9"};
    // Files of a few kilobytes, so that transfers are under way when the kill comes.
    options.file_size = [](std::string_view name, std::uint64_t) {
        return 2048 + std::hash<std::string_view>{}(name) % 8192;
    };
    GameMirror mirror(options);
    set_latency(mirror, std::chrono::milliseconds(3));
    testing::TempFolder game;

    pid_t child = start_child({"1.8.9", game.path().string()}, mirror.endpoints_json());
    ASSERT_GT(child, 0);
    // Half-way: the profile, the asset index and a few hundred files have been asked for.
    ASSERT_TRUE(mirror.server().wait_for_requests(300, std::chrono::seconds(60)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the install ended before it was killed";

    EXPECT_TRUE(get_installed_versions(game.path()).empty());
    EXPECT_EQ(testing::unverified_final_files(game.path(), "1.8.9", mirror),
              std::set<std::string>{});

    set_latency(mirror, std::chrono::milliseconds(0));
    std::size_t before = mirror.server().request_count();
    install_minecraft_version("1.8.9", game.path(), {}, mirror.endpoints());
    testing::expect_complete(game.path(), "1.8.9", mirror);
    ASSERT_EQ(get_installed_versions(game.path()).size(), 1u);
    // What arrived before the kill was kept: far fewer than the 757 files were fetched again.
    EXPECT_LT(mirror.server().request_count() - before, 757u - 200u);
}

TEST(InstallKill, KilledRuntimeInstallIsRedoneCompletely) {
    GameMirror mirror(test::GameMirrorOptions{.versions = {}});
    test::RuntimeMirror runtime = test::serve_java_runtime(mirror);
    // The first runtime file stalls until released; the others arrive.
    test::Faults stall;
    stall.stall_times = 1;
    stall.stall_after = 3;
    mirror.set_faults(GameMirror::Service::data, stall);
    testing::TempFolder game;
    const std::string component = "java-runtime-gamma";

    pid_t child =
        start_child({"--runtime", component, game.path().string()}, mirror.endpoints_json());
    ASSERT_GT(child, 0);
    std::size_t files = runtime.files.size();
    ASSERT_TRUE(mirror.server().wait_for(
        [&](const std::vector<test::HttpRequest>& requests) {
            return std::count_if(requests.begin(), requests.end(), [](const auto& r) {
                       return r.path.starts_with("/data/");
                   }) == static_cast<std::ptrdiff_t>(files);
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the install ended before it was killed";
    mirror.server().release_stalls();

    // Cut short: no runtime folder, no java, only the staging folder.
    GameLayout layout(game.path());
    EXPECT_FALSE(std::filesystem::exists(runtime_dir(layout, component, "linux")));
    EXPECT_FALSE(std::filesystem::exists(*get_runtime_executable_path(component, game.path())));
    EXPECT_TRUE(std::filesystem::exists(runtime_staging_dir(layout, component, "linux")));

    install_runtime(component, game.path(), {}, mirror.endpoints());
    testing::expect_runtime_complete(runtime_dir(layout, component, "linux"), runtime);
    EXPECT_FALSE(std::filesystem::exists(runtime_staging_dir(layout, component, "linux")));
}

}  // namespace
}  // namespace norvane::engine
