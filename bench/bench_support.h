// What the download benchmarks share: each contender runs as a child process, so that its
// wall time and peak memory are its own, then the files it left are checked one by one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace norvane::bench {

// One finished child process.
struct Measurement {
    std::chrono::steady_clock::time_point started;
    double wall_s = 0;
    double cpu_s = 0;  // user and system time
    long peak_rss_kb = 0;
    int exit_code = -1;  // -1: killed by a signal
    std::string output;  // its standard output
};

// Starts args[0] (looked up on PATH) with the rest as its arguments and waits for it.
// Throws std::runtime_error when it cannot be started.
Measurement run_child(const std::vector<std::string>& args);

// A server program run for the length of a benchmark: started by the constructor (its
// standard output and error dropped), ended (SIGTERM) and waited for by the destructor.
class BackgroundChild {
  public:
    explicit BackgroundChild(const std::vector<std::string>& args);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

  private:
    int pid_ = -1;
};

// A loopback port nothing listens on right now.
std::uint16_t free_port();
// Waits until something accepts connections on the loopback port; false after `timeout`.
bool wait_for_port(std::uint16_t port, std::chrono::milliseconds timeout);

// A client child's last words on standard output: how long its own work took since start...
void report_elapsed(std::chrono::steady_clock::time_point start);
// ...as the driver reads them back from the child's measurement.
double elapsed_ms(const Measurement& m);

// Whether the file is there with this size and SHA-1 (lower-case hex).
bool file_verified(const std::filesystem::path& path, std::uint64_t size, const std::string& sha1);

// Whether every file of the list (items with `relative`, `size` and `sha1`) is whole in dir.
template <class Files>
bool all_verified(const Files& files, const std::filesystem::path& dir) {
    for (const auto& f : files) {
        if (!file_verified(dir / f.relative, f.size, f.sha1))
            return false;
    }
    return true;
}

// aria2c fetching an input list into dir over `jobs` keep-alive connections, quietly.
std::vector<std::string> aria2c_command(const std::filesystem::path& input_list,
                                        const std::filesystem::path& dir, int jobs);

struct Contender {
    std::string name;
    std::filesystem::path dir;  // emptied before each run
    std::vector<std::string> command;
};

// What the server of a benchmark has seen so far; read before and after each run.
struct ServerCounts {
    std::size_t connections = 0;
    std::size_t requests = 0;
};
using CountServer = std::function<ServerCounts()>;

struct Run {
    Measurement measurement;
    bool verified = false;  // exit 0 and verified(dir)
    ServerCounts seen;      // during this run; zero without a CountServer
};

using Verify = std::function<bool(const std::filesystem::path& dir)>;

// Runs every contender `rounds` times, each from an empty folder, and prints a row a run
// (wall time, files/s, MB/s, peak RSS, CPU time, and with count_server the connections and
// requests the server saw, whether verified(dir) held) under one header. Returns each
// contender's fastest run, in the contenders' order.
std::vector<Run> race_runs(const std::vector<Contender>& contenders, int rounds,
                           std::size_t file_count, double megabytes, const Verify& verified,
                           const CountServer& count_server = {});
// The same, returning each contender's best wall time in seconds.
std::vector<double> race(const std::vector<Contender>& contenders, int rounds,
                         std::size_t file_count, double megabytes, const Verify& verified,
                         const CountServer& count_server = {});

}  // namespace norvane::bench
