// The desktop on POSIX systems: xdg-open, started without a shell and without waiting; a
// daemon thread collects it when it ends.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/process.h"
#include "platform/shell.h"

namespace norvane::platform {
namespace {

void hand_to_desktop(const std::string& target) {
    ProcessOptions options;
    options.std_in = Input::null;
    options.std_out = Output::null;
    options.std_err = ErrorOutput::null;
    try {
        Process opener = Process::start("xdg-open", {target}, options);
        std::thread([opener = std::move(opener)]() mutable {
            try {
                opener.wait();
            } catch (const ProcessError&) {
            }
        }).detach();
    } catch (const ProcessError& e) {
        throw ShellError(e.what());
    }
}

}  // namespace

void open_folder(const std::string& path) {
    // Absolute, so the argument can never read as an option of xdg-open.
    std::string folder = std::filesystem::absolute(path).string();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        throw ShellError("Cannot open '" + path + "': " + std::generic_category().message(errno));
    if (!S_ISDIR(info.st_mode))
        throw ShellError("Cannot open '" + path + "': " + std::generic_category().message(ENOTDIR));
    hand_to_desktop(folder);
}

void open_url(const std::string& url) {
    if (!is_web_address(url))
        throw ShellError("Not a web address: '" + url + "'");
    hand_to_desktop(url);
}

}  // namespace norvane::platform
