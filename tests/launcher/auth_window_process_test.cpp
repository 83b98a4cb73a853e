// The real program started in the sign-in window mode sets up nothing of the launcher, while
// its embedded browser really runs: it is pointed at a loopback authorisation page that sends
// it straight on to the redirect URI with an error, so the window closes by itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "auth/microsoft_auth.h"
#include "support/sign_in_services.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> everything_under(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        found.push_back(fs::relative(entry.path(), root).string());
    }
    return found;
}

// Waits until the process ends, at most `limit_ms`; kills it when it does not end in time.
// Returns its wait status, and whether it ended by itself.
std::pair<int, bool> wait_with_limit(pid_t pid, int limit_ms) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    bool in_time = pidfd >= 0 && poll(&ended, 1, limit_ms) == 1;
    if (!in_time)
        kill(pid, SIGKILL);
    if (pidfd >= 0)
        close(pidfd);
    int status = 0;
    waitpid(pid, &status, 0);
    return {status, in_time};
}

// Starts the program with the given arguments and environment, in `cwd`, with its standard
// output going to `out`, and waits for it.
std::pair<int, bool> run_program(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env, const fs::path& cwd,
                                 const fs::path& out) {
    std::vector<char*> argv, envp;
    std::string program = NORVANE_CLIENT_PATH;
    argv.push_back(program.data());
    std::vector<std::string> args_copy = args, env_copy = env;
    for (auto& a : args_copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_copy)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {-1, false};
    return wait_with_limit(pid, 60000);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path make_root() {
    fs::path root =
        fs::temp_directory_path() / ("norvane-auth-" + std::to_string(std::random_device{}()));
    for (const char* sub : {"home", "appdata", "cwd", "runtime"})
        fs::create_directories(root / sub);
    fs::permissions(root / "runtime", fs::perms::owner_all);
    return root;
}

TEST(AuthWindowProcess, CreatesNoFolderAndTouchesNoLauncherFile) {
    fs::path root = make_root();
    norvane::test::FakeSignInServices services;
    services.authorize_redirect("error=access_denied&error_description=Declined");
    std::vector<std::string> env = {
        "HOME=" + (root / "home").string(),
        "APPDATA=" + (root / "appdata").string(),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        "PATH=/usr/bin:/bin",
        "QT_QPA_PLATFORM=offscreen",
        "NORVANE_ENDPOINTS=" + services.endpoints_json(),
        // In sanitizer builds: Qt WebEngine's own code (not instrumented) frees objects
        // through sized deletes that AddressSanitizer takes for type mismatches, and keeps
        // allocations to the end of the process.
        "ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=0",
    };

    auto [status, ended] =
        run_program({"--debug", "--auth-window", "extra"}, env, root / "cwd", root / "out.txt");

    EXPECT_TRUE(ended) << "the sign-in window mode did not end by itself";
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_THAT(everything_under(root / "home"), ::testing::IsEmpty());
    EXPECT_THAT(everything_under(root / "appdata"), ::testing::IsEmpty());
    EXPECT_THAT(everything_under(root / "cwd"), ::testing::IsEmpty());
    EXPECT_EQ(read_file(root / "out.txt"), "ERROR:Declined\n");
    fs::remove_all(root);
}

TEST(AuthWindowProcess, WithoutAClientIdShowsNoWindowAndSaysSo) {
    // No display of any kind: a window could not even be tried.
    fs::path root = make_root();
    norvane::test::FakeSignInServices services;
    std::vector<std::string> env = {
        "HOME=" + (root / "home").string(),
        "PATH=/usr/bin:/bin",
        "NORVANE_ENDPOINTS=" + services.endpoints_json(""),
    };

    auto [status, ended] = run_program({"--auth-window"}, env, root / "cwd", root / "out.txt");

    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string expected = "ERROR:";
    expected.append(norvane::auth::kSignInUnavailableMessage).append("\n");
    EXPECT_EQ(read_file(root / "out.txt"), expected);
    EXPECT_EQ(services.requests(norvane::test::FakeSignInServices::Step::authorize).size(), 0u);
    fs::remove_all(root);
}

}  // namespace
