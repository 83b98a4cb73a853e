/*
 * Runs each benchmark contender as a child process and measures it. Wall time comes from the
 * steady clock around spawn and wait, CPU time and peak RSS come from the rusage that wait4
 * returns for that child, and its standard output is read back from a temporary file. race_runs
 * repeats every contender for the given number of rounds. For each run it empties the contender's
 * folder, reads the server counters before and after, verifies the result and prints a row, and it
 * keeps each contender's fastest run. Loopback port helpers and BackgroundChild let a benchmark
 * start a server first and wait until it accepts connections.
 */
#include "bench_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <csignal>

#include "net/hash.h"

// Declared here so that posix_spawnp hands the driver's own environment to every child.
extern char** environ;

namespace norvane::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the child with its standard output into out_file; returns its process id.
pid_t spawn(const std::vector<std::string>& args, const fs::path& out_file) {
    // The open action is applied in the child before exec, so only the child's standard output
    // goes to out_file; O_TRUNC discards anything left from an earlier run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
    // The actions are destroyed before the check, so a throw leaks nothing.
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("Cannot start " + args[0]);
    return pid;
}

// Columns line up with the header that race_runs prints. Rates divide by wall time: 1000 files in
// 2.5 s gives 400 files/s. A non-zero exit shows FAILED whatever `verified` says.
void print_row(const std::string& name, const Run& run, std::size_t files, double megabytes,
               bool counted) {
    const Measurement& m = run.measurement;
    std::printf("%-22s %9.2f %10.0f %9.1f %12.1f %7.2f", name.c_str(), m.wall_s, files / m.wall_s,
                megabytes / m.wall_s, m.peak_rss_kb / 1024.0, m.cpu_s);
    if (counted)
        std::printf(" %7zu %9zu", run.seen.connections, run.seen.requests);
    std::printf("   %s\n",
                m.exit_code != 0 ? "FAILED" : (run.verified ? "all verified" : "NOT VERIFIED"));
}

double seconds(const timeval& t) {
    // For example, 1 s and 250000 us gives 1.25 s.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

Measurement run_child(const std::vector<std::string>& args) {
    // The name depends only on the driver's pid, so successive children reuse one file, which is
    // removed once it has been read.
    fs::path out_file =
        fs::temp_directory_path() / ("norvane_bench_out_" + std::to_string(::getpid()));
    Measurement m;
    // The clock starts before spawning, so wall time includes the cost of starting the process.
    auto start = m.started = Clock::now();
    pid_t pid = spawn(args, out_file);
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and fills `usage` for that child alone. On Linux
    // ru_maxrss is in kilobytes.
    wait4(pid, &status, 0, &usage);
    m.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    m.peak_rss_kb = usage.ru_maxrss;
    // A child ended by a signal has no exit status, so it gets -1.
    m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_file);
    m.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(out_file);
    return m;
}

void report_elapsed(Clock::time_point start) {
    // One line, "elapsed_ms" followed by the value, which elapsed_ms reads back as its two tokens.
    std::cout << "elapsed_ms "
              << std::chrono::duration<double, std::milli>(Clock::now() - start).count() << "\n";
}

double elapsed_ms(const Measurement& m) {
    std::istringstream out(m.output);
    std::string key;
    double ms = 0;
    // Skips the key token and reads the number after it. Empty or non-numeric output leaves ms at
    // 0.
    out >> key >> ms;
    return ms;
}

bool file_verified(const fs::path& path, std::uint64_t size, const std::string& sha1) {
    std::error_code ec;
    // Checking the size first avoids hashing a file of the wrong length. A missing file sets ec,
    // so it also returns false.
    if (fs::file_size(path, ec) != size || ec)
        return false;
    return net::file_digest(path, net::HashAlgorithm::sha1) == sha1;
}

std::vector<std::string> aria2c_command(const fs::path& input_list, const fs::path& dir, int jobs) {
    return {"aria2c",
            "--input-file=" + input_list.string(),
            "--dir=" + dir.string(),
            "-j" + std::to_string(jobs),
            "--max-connection-per-server=1",
            "--enable-http-keep-alive=true",
            "--file-allocation=none",
            "--auto-save-interval=0",
            "--allow-overwrite=true",
            "--auto-file-renaming=false",
            "--console-log-level=error",
            "--summary-interval=0",
            "--download-result=hide",
            "--quiet=true"};
}

std::vector<Run> race_runs(const std::vector<Contender>& contenders, int rounds,
                           std::size_t file_count, double megabytes, const Verify& verified,
                           const CountServer& count_server) {
    // The header is printed once. The count columns appear only when count_server is set, and
    // print_row follows the same rule.
    std::printf("%-22s %9s %10s %9s %12s %7s", "", "wall s", "files/s", "MB/s", "peak RSS MB",
                "CPU s");
    if (count_server)
        std::printf(" %7s %9s", "conns", "requests");
    std::printf("\n");
    std::vector<Run> best(contenders.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            const Contender& c = contenders[i];
            // Every run starts from an empty folder, so leftovers from an earlier run can't count
            // as downloaded.
            fs::remove_all(c.dir);
            ServerCounts before = count_server ? count_server() : ServerCounts{};
            Run run;
            run.measurement = run_child(c.command);
            if (count_server) {
                ServerCounts after = count_server();
                // The difference of two readings taken around this run alone.
                run.seen = {after.connections - before.connections,
                            after.requests - before.requests};
            }
            // verified is called only when the child exited with 0.
            run.verified = run.measurement.exit_code == 0 && verified(c.dir);
            print_row(c.name, run, file_count, megabytes, static_cast<bool>(count_server));
            // Round 0 seeds each slot; later rounds replace it only on a strictly lower wall time.
            // With rounds of 0 or less, default Runs come back.
            if (round == 0 || run.measurement.wall_s < best[i].measurement.wall_s)
                best[i] = std::move(run);
        }
    }
    return best;
}

std::vector<double> race(const std::vector<Contender>& contenders, int rounds,
                         std::size_t file_count, double megabytes, const Verify& verified,
                         const CountServer& count_server) {
    std::vector<double> best;
    for (const Run& run :
         race_runs(contenders, rounds, file_count, megabytes, verified, count_server)) {
        best.push_back(run.measurement.wall_s);
    }
    return best;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& args)
    : pid_(spawn(args, "/dev/null")) {}

BackgroundChild::~BackgroundChild() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding port 0 lets the kernel choose a port, and getsockname reads back which one. The
    // socket is closed before returning so the caller can bind that port.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("Cannot find a free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool wait_for_port(std::uint16_t port, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    while (Clock::now() < deadline) {
        // A fresh socket for every attempt, since a socket whose connect failed is closed and not
        // reused.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up)
            return true;
        // With a 5 s timeout this gives roughly 500 attempts at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a program starting up
    }
    return false;
}

}  // namespace norvane::bench
