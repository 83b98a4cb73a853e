// Installs the real 1.20.1 profile (its ~3,600 asset objects, its libraries and client jar,
// file sizes scaled down, contents generated) from a loopback game mirror that adds latency
// to every request, and compares the whole install with aria2c fetching the same file list
// from the same mirror. Each contender runs as a child process, so its peak memory is its own.
//
//   install_bench [--scale N] [--latency-ms N] [--concurrency N] [--rounds N] [--fabric 1]
//
// Prints wall time, files/s, MB/s, peak RSS, CPU time and the connections and requests the
// mirror saw side by side, the time against the latency bound (files x latency / 64) and
// against aria2c, a timeline of our fastest install (where the time goes between the first
// request and the last file), then the time a second install of the complete version takes
// (everything present and verified). --fabric 1 also measures a first Fabric install from an
// empty folder: the release, then the Fabric step (the loader profile merged onto the
// release, whose plan lists the release's files again), in one run as a launch makes it, and
// with the Fabric step in a run of its own (every file of the release read again), beside the
// release alone and the time hashing the release's files once takes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/assets.h"
#include "engine/fabric.h"
#include "engine/installer.h"
#include "engine/plan.h"
#include "engine/safe_path.h"
#include "net/hash.h"
#include "support/fabric_mirror.h"
#include "support/game_mirror.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace norvane;

namespace {

const std::string kVersion = "1.20.1";
const std::string kLoader = "0.14.21";

// The most transfers to a host our downloader may grow to (its default).
const int kMaxTransfers = net::DownloadOptions{}.max_concurrency;

// Child mode: one install with the endpoints of NORVANE_ENDPOINTS, reporting the time of the
// release install (--client), or of the Fabric step that follows it, in one run
// (--client-fabric) or in a run of its own (--client-fabric-unshared). After the elapsed time
// it prints its timeline: "event <steady clock ns> <what>" lines.
int run_client(const std::string& mode, const std::string& version, const fs::path& game,
               int concurrency) {
    engine::InstallOptions options;
    options.download.concurrency = concurrency;
    if (mode == "--client-fabric")
        options.verified = std::make_shared<engine::VerifiedFiles>();
    std::vector<std::pair<Clock::time_point, std::string>> events;
    std::int64_t files = 0;
    engine::CallbackRecord callback{
        [&](const std::string& status) { events.emplace_back(Clock::now(), status); },
        [&](std::int64_t done) {
            if (done == files && files > 1)
                events.emplace_back(Clock::now(), std::to_string(files) + " files verified");
        },
        [&](std::int64_t total) {
            if (total != files)
                events.emplace_back(Clock::now(), std::to_string(total) + " files to check");
            files = total;
        }};
    auto start = Clock::now();
    double release_ms = 0;
    try {
        engine::install_minecraft_version(version, game, callback, config::endpoints(), options);
        if (mode != "--client") {
            release_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            start = Clock::now();
            engine::install_fabric(version, game, kLoader, {}, config::endpoints(), options);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    bench::report_elapsed(start);
    if (mode != "--client")
        std::cout << "release_ms " << release_ms << "\n";
    for (const auto& [at, what] : events) {
        std::cout << "event " << std::chrono::nanoseconds(at.time_since_epoch()).count() << " "
                  << what << "\n";
    }
    return 0;
}

// The release install's time a Fabric child reports after its own elapsed time.
double release_ms(const bench::Measurement& m) {
    std::istringstream out(m.output);
    std::string key;
    double ms = 0;
    while (out >> key >> ms) {
        if (key == "release_ms")
            return ms;
    }
    return 0;
}

// Where the time of one of our installs went: its own events and what the mirror saw, in ms
// since the process was started.
void print_timeline(const bench::Measurement& m, const std::vector<test::HttpRequest>& log) {
    std::vector<std::pair<Clock::time_point, std::string>> events;
    std::istringstream out(m.output);
    for (std::string line; std::getline(out, line);) {
        std::istringstream fields(line);
        std::string key, what;
        long long ns = 0;
        if (fields >> key >> ns && key == "event" && std::getline(fields >> std::ws, what))
            events.emplace_back(Clock::time_point(std::chrono::nanoseconds(ns)), what);
    }
    auto ended = m.started + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(m.wall_s));
    std::vector<Clock::time_point> requests;
    for (const auto& r : log) {
        if (r.received_at >= m.started && r.received_at <= ended)
            requests.push_back(r.received_at);
    }
    if (!requests.empty()) {
        events.emplace_back(requests.front(), "first request at the mirror");
        events.emplace_back(requests.back(), "last request at the mirror");
        auto files = std::find_if(events.begin(), events.end(), [](const auto& e) {
            return e.second.rfind("Downloading files of", 0) == 0;
        });
        if (files != events.end()) {
            auto first = std::lower_bound(requests.begin(), requests.end(), files->first);
            if (first != requests.end())
                events.emplace_back(*first, "first request of the files at the mirror");
        }
    }
    events.emplace_back(m.started, "process started");
    events.emplace_back(ended, "process ended");
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::printf("\ntimeline of our fastest install (ms since its process started):\n");
    for (const auto& [at, what] : events) {
        std::printf("%9.1f  %s\n",
                    std::chrono::duration<double, std::milli>(at - m.started).count(),
                    what.c_str());
    }
}

struct Listed {
    std::string url;
    std::string relative;
    std::string sha1;
    std::uint64_t size = 0;
};

// Every file the install fetches on this system, worked out from the served documents.
std::vector<Listed> install_files(const test::GameMirror& mirror) {
    engine::GameLayout layout("");
    auto listed = [](const engine::FileSpec& f) {
        return Listed{f.url, engine::path_utf8(f.path), f.sha1, f.size.value_or(0)};
    };
    std::vector<Listed> files;
    for (const auto& v : mirror.manifest()["versions"]) {
        if (v["id"] != kVersion)
            continue;
        auto served = mirror.file(v["url"].get<std::string>());
        files.push_back({served->url, engine::path_utf8(layout.profile_path(kVersion)),
                         served->sha1, served->size});
    }
    engine::VersionProfile profile = engine::parse_version_profile(mirror.profile(kVersion));
    auto plan = engine::plan_version_files(profile, kVersion, layout,
                                           engine::TargetSystem::current(), mirror.endpoints());
    for (const auto& f : plan.downloads)
        files.push_back(listed(f));
    auto index_file = engine::plan_asset_index(profile, layout, mirror.endpoints());
    files.push_back(listed(*index_file));
    auto index = engine::parse_asset_index(
        nlohmann::json::parse(mirror.asset_index(engine::asset_index_id(profile)).dump()));
    for (const auto& f : engine::plan_asset_objects(index, layout, mirror.endpoints()))
        files.push_back(listed(f));
    return files;
}

struct Options {
    int scale = 10;
    int latency_ms = 20;
    int concurrency = 16;
    int rounds = 1;
    int fabric = 0;
};

Options parse_options(int argc, char** argv) {
    Options o;
    const std::map<std::string, int*> settings{{"--scale", &o.scale},
                                               {"--latency-ms", &o.latency_ms},
                                               {"--concurrency", &o.concurrency},
                                               {"--rounds", &o.rounds},
                                               {"--fabric", &o.fabric}};
    for (int i = 1; i < argc; i += 2) {
        auto it = settings.find(argv[i]);
        if (it == settings.end() || i + 1 >= argc)
            throw std::runtime_error(std::string("unknown option or missing value: ") + argv[i]);
        *it->second = std::stoi(argv[i + 1]);
    }
    return o;
}

// SHA-1 over `bytes` bytes in memory, in ms: the least a check of files of that size costs.
double hashing_ms(std::uint64_t bytes) {
    std::string block(std::size_t{8} << 20, 'x');
    net::Sha1 sha1;
    auto start = Clock::now();
    for (std::uint64_t done = 0; done < bytes; done += block.size())
        sha1.update(block.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done)));
    (void)sha1.hex();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A first Fabric install from an empty folder, the release then the Fabric step, with the
// files the release verified kept for the step (one run) or not (a run of its own, every
// release file read again); best of `rounds` each, beside the release alone and the time
// hashing the release's files once takes.
void measure_fabric(const std::string& self, const fs::path& work, const Options& o,
                    std::uint64_t release_bytes) {
    const char* modes[] = {"--client-fabric", "--client-fabric-unshared"};
    double step[2] = {1e300, 1e300}, release[2] = {0, 0};
    long rss[2] = {0, 0};
    bool failed = false;
    for (int round = 0; round < o.rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            fs::path dir = work / "fabric-case";
            fs::remove_all(dir);
            bench::Measurement m = bench::run_child(
                {self, modes[i], kVersion, dir.string(), std::to_string(o.concurrency)});
            failed = failed || m.exit_code != 0;
            if (bench::elapsed_ms(m) < step[i]) {
                step[i] = bench::elapsed_ms(m);
                release[i] = release_ms(m);
                rss[i] = m.peak_rss_kb;
            }
        }
    }
    std::printf("\nfirst Fabric install of %s (loader %s)%s:\n", kVersion.c_str(), kLoader.c_str(),
                failed ? ", a run FAILED" : "");
    const char* names[] = {"files verified once (one run)", "every release file read again"};
    for (int i = 0; i < 2; ++i) {
        std::printf(
            "  %-30s release alone %6.0f ms, Fabric step %6.0f ms, whole install %6.0f ms "
            "(%.2f x the release alone), peak RSS %.1f MB\n",
            names[i], release[i], step[i], release[i] + step[i],
            (release[i] + step[i]) / release[i], rss[i] / 1024.0);
    }
    std::printf(
        "  hashing the release's %.1f MB once (SHA-1 in memory, the bound of a re-read): "
        "%.0f ms\n",
        static_cast<double>(release_bytes) / 1e6, hashing_ms(release_bytes));
}

int run_driver(const std::string& self, const Options& o) {
    test::GameMirrorOptions mirror_options;
    mirror_options.versions = {kVersion};
    mirror_options.latency = std::chrono::milliseconds(o.latency_ms);
    std::uint64_t scale = static_cast<std::uint64_t>(o.scale);
    mirror_options.file_size = [scale](std::string_view, std::uint64_t real_size) {
        return std::max<std::uint64_t>(1, real_size / scale);
    };
    test::GameMirror mirror(mirror_options);
    if (o.fabric)
        test::serve_fabric(mirror);
    std::vector<Listed> files = install_files(mirror);
    std::uint64_t total = 0;
    for (const auto& f : files)
        total += f.size;
    double megabytes = static_cast<double>(total) / 1e6;

    fs::path work = fs::temp_directory_path() / ("install_bench_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::path aria_list = work / "aria2.txt";
    {
        std::ofstream aria(aria_list);
        for (const auto& f : files) {
            aria << f.url << "\n  out=" << f.relative << "\n  checksum=sha-1=" << f.sha1 << "\n";
        }
    }
    ::setenv("NORVANE_ENDPOINTS", mirror.endpoints_json().c_str(), 1);

    std::printf(
        "install of %s (real profile and asset index), sizes / %d: %zu files, %.1f MB; "
        "mirror latency %d ms per request\n",
        kVersion.c_str(), o.scale, files.size(), megabytes, o.latency_ms);
    std::printf(
        "ours: manifest and profile first, then the client and libraries while the asset "
        "index is read, its objects joining them; aria2c: the same files in one list, SHA-1 "
        "checked per file\n\n");
    std::string jobs = std::to_string(o.concurrency);
    std::vector<bench::Contender> contenders{
        {"norvane install",
         work / "ours",
         {self, "--client", kVersion, (work / "ours").string(), jobs}},
        {"aria2c -j" + jobs, work / "aria2",
         bench::aria2c_command(aria_list, work / "aria2", o.concurrency)},
    };
    auto count_mirror = [&mirror] {
        return bench::ServerCounts{mirror.server().connections_accepted(),
                                   mirror.server().request_count()};
    };
    std::vector<bench::Run> best = bench::race_runs(
        contenders, o.rounds, files.size(), megabytes,
        [&files](const fs::path& dir) { return bench::all_verified(files, dir); }, count_mirror);
    const bench::Measurement& ours = best[0].measurement;
    double bound = static_cast<double>(files.size()) * o.latency_ms / 1000.0 / kMaxTransfers;
    std::printf(
        "\nlatency bound N x L / %d = %.2f s; ours / bound: %.2f (target <= 1.6); "
        "ours / aria2c time: %.2f (target < 0.35); ours: peak RSS %.1f MB (target <= 48)\n",
        kMaxTransfers, bound, ours.wall_s / bound, ours.wall_s / best[1].measurement.wall_s,
        ours.peak_rss_kb / 1024.0);
    print_timeline(ours, mirror.server().requests());

    std::size_t before = mirror.server().request_count();
    bench::Measurement again = bench::run_child(contenders[0].command);
    std::printf(
        "\nre-install of the complete version (%zu files): %.0f ms in the installer, "
        "%.0f ms for the whole process, peak RSS %.1f MB, %zu requests%s "
        "(target < 1000 ms)\n",
        files.size(), bench::elapsed_ms(again), again.wall_s * 1000, again.peak_rss_kb / 1024.0,
        mirror.server().request_count() - before, again.exit_code == 0 ? "" : ", FAILED");
    if (o.fabric)
        measure_fabric(self, work, o, total);
    fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::string(argv[1]).starts_with("--client"))
            return run_client(argv[1], argv[2], argv[3], std::stoi(argv[4]));
        return run_driver(fs::canonical("/proc/self/exe").string(), parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "install_bench: " << e.what() << "\n";
        return 1;
    }
}
