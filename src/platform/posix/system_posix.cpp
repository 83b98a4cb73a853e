// POSIX side of the small system facilities: home folder, program folder, whether a process
// runs, and the Windows-only attributes and shell identity, which do nothing here.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include <cerrno>

#include <vector>

#include "platform/app_identity.h"
#include "platform/environment.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace norvane::platform {

std::filesystem::path home_folder() {
    std::optional<std::string> home = get_env("HOME");
    if (home && !home->empty())
        return path_from_utf8(*home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return std::filesystem::path(found->pw_dir);
    }
    return std::filesystem::current_path();
}

std::string program_path() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path_to_utf8(exe);
}

std::string program_dir() {
    std::string path = program_path();
    return path.empty() ? path : path_to_utf8(path_from_utf8(path).parent_path());
}

bool set_file_hidden(const std::filesystem::path&) {
    return false;
}
bool set_file_normal(const std::filesystem::path&) {
    return false;
}
void set_app_user_model_id(const std::string&) {}

long current_process_id() {
    return static_cast<long>(::getpid());
}

void keep_standard_streams_private() {}

void end_process_now(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

bool process_running(long pid) {
    if (pid <= 0 || static_cast<long>(static_cast<pid_t>(pid)) != pid)
        return false;
    // Signal 0 only checks; EPERM means the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace norvane::platform
