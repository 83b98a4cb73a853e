#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "net/hash.h"

extern char** environ;

namespace norvane::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the child with its standard output into out_file; returns its process id.
pid_t spawn(const std::vector<std::string>& args, const fs::path& out_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("Cannot start " + args[0]);
    return pid;
}

void print_row(const std::string& name, const Measurement& m, std::size_t files, double megabytes,
               bool verified) {
    std::printf("%-22s %9.2f %10.0f %9.1f %12.1f   %s\n", name.c_str(), m.wall_s, files / m.wall_s,
                megabytes / m.wall_s, m.peak_rss_kb / 1024.0,
                m.exit_code != 0 ? "FAILED" : (verified ? "all verified" : "NOT VERIFIED"));
}

}  // namespace

Measurement run_child(const std::vector<std::string>& args) {
    fs::path out_file =
        fs::temp_directory_path() / ("norvane_bench_out_" + std::to_string(::getpid()));
    Measurement m;
    auto start = Clock::now();
    pid_t pid = spawn(args, out_file);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    m.peak_rss_kb = usage.ru_maxrss;
    m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_file);
    m.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(out_file);
    return m;
}

void report_elapsed(Clock::time_point start) {
    std::cout << "elapsed_ms "
              << std::chrono::duration<double, std::milli>(Clock::now() - start).count() << "\n";
}

double elapsed_ms(const Measurement& m) {
    std::istringstream out(m.output);
    std::string key;
    double ms = 0;
    out >> key >> ms;
    return ms;
}

bool file_verified(const fs::path& path, std::uint64_t size, const std::string& sha1) {
    std::error_code ec;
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

std::vector<double> race(const std::vector<Contender>& contenders, int rounds,
                         std::size_t file_count, double megabytes,
                         const std::function<bool(const fs::path& dir)>& verified) {
    std::printf("%-22s %9s %10s %9s %12s\n", "", "wall s", "files/s", "MB/s", "peak RSS MB");
    std::vector<double> best(contenders.size(), 0);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            const Contender& c = contenders[i];
            fs::remove_all(c.dir);
            Measurement m = run_child(c.command);
            print_row(c.name, m, file_count, megabytes, m.exit_code == 0 && verified(c.dir));
            if (round == 0 || m.wall_s < best[i])
                best[i] = m.wall_s;
        }
    }
    return best;
}

}  // namespace norvane::bench
