/*
 * Replaces a file atomically on POSIX. Stale temporaries are cleared, and a uniquely named
 * temporary is created beside the target. It is given the target's permissions, written in full,
 * fsynced and closed, then renamed over the target. The folder is then fsynced so the rename
 * itself persists. Any failure before the rename removes the temporary and rethrows a
 * std::system_error naming the path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"

namespace norvane::platform {
namespace {

// An open file descriptor, closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result (a delayed write error can show up here).
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
    // The atomic counter keeps names unique across threads of one process, and the pid keeps them
    // apart across processes. The "{name}.{pid}.{n}.tmp" form is what remove_stale_temp_files
    // recognises.
    static std::atomic<unsigned> counter{0};
    std::string name = target.filename().string() + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter++) + ".tmp";
    return target.parent_path() / name;
}

void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    while (!content.empty()) {
        // write may store fewer bytes than asked, so the loop sends the rest. An interrupted call
        // (EINTR) is retried.
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "Cannot write", path);
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
}

// Keeps the permissions of the file being replaced.
void copy_mode(const std::filesystem::path& from, int fd) {
    struct stat info {};
    if (::stat(from.c_str(), &info) == 0)
        ::fchmod(fd, info.st_mode & 07777);
}

void write_and_flush(Fd& fd, const std::filesystem::path& temp, std::string_view content) {
    write_all(fd.get(), content, temp);
    if (::fsync(fd.get()) != 0)
        fail(errno, "Cannot flush", temp);
    if (fd.close() != 0)
        fail(errno, "Cannot close", temp);
}

// Makes the rename itself durable. Not every file system supports this; that is no failure.
void sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& target, std::string_view content,
                             const ReplaceOptions&) {
    remove_stale_temp_files(target);
    std::filesystem::path temp = temp_path_for(target);
    // O_EXCL refuses an existing file, so a name clash fails instead of writing into another
    // replace's temporary.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        fail(errno, "Cannot create", temp);
    try {
        copy_mode(target, fd.get());
        write_and_flush(fd, temp, content);
        if (::rename(temp.c_str(), target.c_str()) != 0)
            fail(errno, "Cannot replace", target);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // This is reached only after a successful rename. An empty parent path is taken as the current
    // folder.
    sync_folder(target.parent_path());
}

}  // namespace norvane::platform
