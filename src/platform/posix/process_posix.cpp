// Child processes on POSIX systems: posix_spawn, pipes read with poll(), and a pidfd, which
// gives a wait with a time limit and a kill that can never reach a recycled process id.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/environment.h"
#include "platform/process.h"

// The parent's environment, handed unchanged to every spawned child.
extern char** environ;

namespace norvane::platform {
namespace {

std::string system_text(int error) {
    return std::generic_category().message(error);
}

// A file descriptor, closed with its owner.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    // A move leaves the source at -1, so exactly one Fd ever closes a given descriptor.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// O_CLOEXEC keeps both ends out of programs exec'd later. The child's dup2 copies onto 0-2 do not
// carry the flag.
Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessError("Cannot create a pipe: " + system_text(errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

// Needs a regular file the caller may execute, so a folder named like the program is skipped.
bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file to run: a path with a slash is taken from the caller's working folder and must
// exist; a bare name is the first executable file of that name in a PATH folder.
std::string resolve_program(const std::string& program) {
    // A slash means a path, not a PATH search. Only a missing file or folder component reports
    // ProgramNotFound; other stat errors are left for posix_spawn to report.
    if (program.find('/') != std::string::npos) {
        std::string path = std::filesystem::absolute(program).string();
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            throw ProgramNotFound(program,
                                  "Cannot start '" + program + "': " + system_text(ENOENT));
        return path;
    }
    if (!program.empty()) {
        // An unset PATH falls back to /bin:/usr/bin. An empty entry, as in "a::b" or a leading
        // colon, stands for the current folder.
        std::string search = get_env("PATH").value_or("/bin:/usr/bin");
        size_t begin = 0;
        for (;;) {
            size_t end = search.find(':', begin);
            // For the last entry npos takes the rest of the string, so "/bin:/usr/bin" yields
            // "/bin" and then "/usr/bin".
            std::string dir = search.substr(begin, end == std::string::npos ? end : end - begin);
            std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
            if (is_executable_file(candidate))
                return std::filesystem::absolute(candidate).string();
            if (end == std::string::npos)
                break;
            begin = end + 1;
        }
    }
    // Reached for an empty name or when no PATH folder holds a match.
    throw ProgramNotFound(program,
                          "Cannot start '" + program + "': not found on the search path (PATH)");
}

class SpawnActions {
  public:
    SpawnActions() {
        if (int error = posix_spawn_file_actions_init(&actions_))
            throw ProcessError("Cannot start a program: " + system_text(error));
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

    // File actions run in the child in the order they were added, so the order of calls in start()
    // matters.
    void dup2(int from, int to) { check(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
    void open_null(int to, int flags) {
        check(posix_spawn_file_actions_addopen(&actions_, to, "/dev/null", flags, 0));
    }
    void chdir(const std::string& dir) {
        check(posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()));
    }
    // The child gets its three standard streams and nothing else of ours.
    void close_the_rest() { check(posix_spawn_file_actions_addclosefrom_np(&actions_, 3)); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    // The posix_spawn_file_actions functions return an error number rather than setting errno.
    static void check(int error) {
        if (error)
            throw ProcessError("Cannot start a program: " + system_text(error));
    }
    posix_spawn_file_actions_t actions_;
};

// An empty signal mask and the default action for the signals that libraries of ours ignore
// (SIGPIPE, SIGXFSZ), as a freshly started program expects them.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t reset;
        sigemptyset(&reset);
        sigaddset(&reset, SIGPIPE);
        sigaddset(&reset, SIGXFSZ);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &reset);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // Without these flags the default-signal set and mask above would be ignored.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

// A normal exit gives 0-255, and death by a signal gives its negative number (SIGKILL, 9, gives
// -9). Any other status is returned raw.
int decode_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return status;
}

// This is poll's timeout: -1 waits forever, 0 means the deadline has passed. Rounding up means a
// deadline 0.4 ms away waits 1 ms instead of spinning with 0. The cap of 2^30 keeps the value
// inside an int.
int milliseconds_until(std::optional<Process::Clock::time_point> deadline) {
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Process::Clock::now());
    if (left.count() <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

// pid and pidfd name the same child. Once exit_code is set the child has been collected and its
// pid may belong to another process. A pipe Fd at -1 means that stream ended or was never piped.
struct Process::Impl {
    pid_t pid = -1;
    Fd pidfd;
    std::optional<int> exit_code;
    std::array<Fd, 2> pipes;  // indexed by Stream
    size_t next_first = 0;    // which pipe poll() looks at first, for fairness

    // WNOHANG collects a finished child so no zombie remains, without blocking on one that is
    // still running.
    ~Impl() {
        // A child that has ended is collected; one still running goes on alone.
        if (!exit_code && pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, WNOHANG);
        }
    }

    // Returns -1 when WNOHANG finds the child still running, and 0 once it is collected with
    // exit_code set. EINTR is retried.
    int reap(int options) {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(pid, &status, options);
        } while (done < 0 && errno == EINTR);
        if (done < 0)
            throw ProcessError("Cannot wait for the program: " + system_text(errno));
        if (done == 0)
            return -1;
        exit_code = decode_status(status);
        return 0;
    }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

Process Process::start(const std::string& program, const std::vector<std::string>& args,
                       const ProcessOptions& options) {
    std::string path = resolve_program(program);
    SpawnActions actions;
    SpawnAttributes attributes;
    // Pipes left unmade keep -1 descriptors, so their read ends later mark those streams as
    // absent.
    Pipe out_pipe, err_pipe;

    // Other values add no action, so the child keeps the parent's stream.
    if (options.std_in == Input::null)
        actions.open_null(STDIN_FILENO, O_RDONLY);
    if (options.std_out == Output::pipe) {
        out_pipe = make_pipe();
        actions.dup2(out_pipe.write_end.get(), STDOUT_FILENO);
    } else if (options.std_out == Output::null) {
        actions.open_null(STDOUT_FILENO, O_WRONLY);
    }
    switch (options.std_err) {
        case ErrorOutput::pipe:
            err_pipe = make_pipe();
            actions.dup2(err_pipe.write_end.get(), STDERR_FILENO);
            break;
        case ErrorOutput::null:
            actions.open_null(STDERR_FILENO, O_WRONLY);
            break;
        case ErrorOutput::to_output:
            // This runs after the stdout action in the child, so stderr joins whatever stdout
            // became: the pipe, /dev/null or the inherited stream.
            actions.dup2(STDOUT_FILENO, STDERR_FILENO);
            break;
        case ErrorOutput::inherit:
            break;
    }
    // Added after the dups, so the child keeps its pipe ends only as descriptors 1 and 2.
    actions.close_the_rest();
    if (!options.working_dir.empty())
        actions.chdir(options.working_dir);

    std::vector<char*> argv;
    // argv[0] is the name as given, while the resolved path is what actually runs.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (int error = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(),
                                environ)) {
        throw ProcessError("Cannot start '" + program + "': " + system_text(error));
    }
    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    // pidfd_open is reached through syscall() and gives -1 on failure, which Fd treats as empty.
    // An unwatchable child is killed and collected rather than left running.
    impl->pidfd = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!impl->pidfd) {
        int error = errno;
        ::kill(pid, SIGKILL);
        impl->reap(0);
        throw ProcessError("Cannot watch the started program: " + system_text(error));
    }
    // The parent's write ends close when out_pipe and err_pipe go out of scope. The read ends can
    // then see end-of-file once the child's copies close.
    impl->pipes[static_cast<size_t>(Stream::out)] = std::move(out_pipe.read_end);
    impl->pipes[static_cast<size_t>(Stream::err)] = std::move(err_pipe.read_end);
    return Process(std::move(impl));
}

long Process::pid() const {
    return impl_->pid;
}

// Each call makes one read from whichever piped stream is ready and waits at most until the
// deadline. It returns nothing once both streams have ended, and throws ProcessTimeout if the
// deadline comes first.
std::optional<OutputChunk> Process::read(std::optional<Clock::time_point> deadline) {
    for (;;) {
        std::array<pollfd, 2> fds{};
        std::array<Stream, 2> streams{};
        nfds_t count = 0;
        for (size_t i = 0; i < 2; ++i) {
            // Starting at next_first means that when both streams are ready, the one not read last
            // time goes first.
            size_t index = (impl_->next_first + i) % 2;
            if (impl_->pipes[index]) {
                fds[count] = {impl_->pipes[index].get(), POLLIN, 0};
                streams[count] = static_cast<Stream>(index);
                ++count;
            }
        }
        if (count == 0)
            return std::nullopt;
        int ready = ::poll(fds.data(), count, milliseconds_until(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw ProcessError("Cannot read the program's output: " + system_text(errno));
        }
        // Only possible with a deadline, since a -1 timeout never makes poll return 0.
        if (ready == 0)
            throw ProcessTimeout("The program's output did not end within its time limit");
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            Fd& fd = impl_->pipes[static_cast<size_t>(streams[i])];
            impl_->next_first = (static_cast<size_t>(streams[i]) + 1) % 2;
            // A 64 KiB buffer gives one read of at most that size per call.
            std::string bytes(65536, '\0');
            ssize_t n = ::read(fd.get(), bytes.data(), bytes.size());
            if (n < 0) {
                // Nothing was read, so the loop polls again.
                if (errno == EINTR || errno == EAGAIN)
                    break;
                throw ProcessError("Cannot read the program's output: " + system_text(errno));
            }
            // End-of-file closes this pipe, and an empty chunk for that stream is still returned
            // so the caller learns it ended.
            if (n == 0)
                fd.reset();
            bytes.resize(static_cast<size_t>(n));
            return OutputChunk{streams[i], std::move(bytes)};
        }
    }
}

// Blocks until the child ends; later calls return the stored code.
int Process::wait() {
    if (!impl_->exit_code)
        impl_->reap(0);
    return *impl_->exit_code;
}

std::optional<int> Process::wait_for(Clock::duration timeout) {
    if (impl_->exit_code)
        return impl_->exit_code;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // A pidfd becomes readable when its process ends, so reap(0) then collects it without
        // blocking long.
        pollfd fd{impl_->pidfd.get(), POLLIN, 0};
        int ready = ::poll(&fd, 1, milliseconds_until(deadline));
        // On EINTR the loop polls again with the time left recomputed.
        if (ready < 0 && errno != EINTR)
            throw ProcessError("Cannot wait for the program: " + system_text(errno));
        if (ready > 0) {
            impl_->reap(0);
            return impl_->exit_code;
        }
        if (ready == 0)
            return std::nullopt;
    }
}

// Does not wait. A killed child is still collected only by wait() or wait_for().
void Process::kill() {
    if (impl_->exit_code)
        return;
    // Through the pidfd: once the child has been collected this fails harmlessly instead of
    // signalling whatever process got its id since.
    if (::syscall(SYS_pidfd_send_signal, impl_->pidfd.get(), SIGKILL, nullptr, 0) != 0 &&
        errno != ESRCH) {
        throw ProcessError("Cannot end the program: " + system_text(errno));
    }
}

void run_in_place(const std::string& program, const std::vector<std::string>& args) {
    const std::string path = resolve_program(program);
    // words holds mutable copies because execv's argv takes char* rather than const char*.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Buffered stdio output would be lost when the process image is replaced, so every stream is
    // flushed first.
    std::fflush(nullptr);
    ::execv(path.c_str(), argv.data());
    // execv returns only on failure, so errno holds its cause here.
    throw ProcessError("Cannot start '" + program + "': " + system_text(errno));
}

}  // namespace norvane::platform
