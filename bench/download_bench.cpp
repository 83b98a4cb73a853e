// Installs the files of a generated version of the 1.20.1 shape (its asset objects, its
// libraries and a client jar, sizes scaled down) from a loopback mirror that adds latency to
// every request, and compares our downloader with aria2c fetching the same list from the
// same mirror. Each contender runs as a child process so that its peak memory is its own.
//
//   download_bench [--scale N] [--latency-ms N] [--concurrency N] [--max-concurrency N]
//                  [--rounds N] [--runs LIST] [--aria2-checksums on|off]
//                  [--aria2-option OPTION]... [--max-files N] [--keep on|off]
//                  [--baseline PATH]
//
// --concurrency is aria2c's -j and the count our downloader starts with; --max-concurrency
// the count it may grow to per host. --baseline adds another build's download_bench (one whose
// client mode is `--client LIST DIR CONCURRENCY`, such as that of an earlier commit) to the
// plain run, on the same list from the same mirror. --runs picks, comma-separated, from:
//   plain     ours (adaptive, and held at --concurrency) against aria2c, beside the latency
//             bound files x latency / max-concurrency
//   faults    ours with 2 % of answers dropped halfway, 2 % HTTP 500, 1 % wrong bytes
//   throttle  ours against a mirror that answers 429 (Retry-After: 1) beyond 8 answers at once
//   http2     ours over HTTP/2 (nghttpd, TLS with a certificate of its own) against ours over
//             HTTP/1.1 (our loopback server, no TLS) on the same files, both behind a relay
//             that delays every request by the latency
//   reverify  ours on the complete set again (nothing to fetch)
// (default: all of them). Prints wall time, files/s, MB/s, peak RSS, CPU time and the
// connections and requests the server saw side by side, then each run's figures beside its
// bound or its peer.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "delay_relay.h"
#include "net/download.h"
#include "net/hash.h"
#include "support/http_server.h"

namespace fs = std::filesystem;
namespace bench = norvane::bench;
using norvane::test::Faults;
using norvane::test::HttpRequest;
using norvane::test::HttpResponse;
using norvane::test::HttpServer;
using Clock = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------------------------------
// The generated version: every file's bytes come from a seed, produced at any offset.

std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

void fill(std::uint64_t seed, std::uint64_t offset, std::span<char> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint64_t at = offset + i;
        out[i] = static_cast<char>(splitmix(seed * 0x100000001B3ull + at / 8) >> (8 * (at % 8)));
    }
}

std::string sha1_of(std::uint64_t seed, std::uint64_t size) {
    norvane::net::Sha1 h;
    std::vector<char> buffer(65536);
    for (std::uint64_t offset = 0; offset < size; offset += buffer.size()) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - offset));
        fill(seed, offset, std::span(buffer.data(), n));
        h.update(buffer.data(), n);
    }
    return h.hex();
}

struct MirrorFile {
    std::string url_path;  // on the mirror
    std::string relative;  // in the game folder
    std::string sha1;
    std::uint64_t size = 0;
    std::uint64_t seed = 0;
};

nlohmann::json read_json(const fs::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("Cannot read " + path.string());
    return nlohmann::json::parse(in);
}

// Sizes of the real 1.20.1 release: asset objects, libraries (those a Linux install uses)
// and the client jar, each divided by scale; contents are generated.
std::vector<MirrorFile> generate_version(int scale) {
    fs::path day = fs::path(NORVANE_FIXTURES_DIR) / "mojang/release-day-1.20.1";
    std::vector<std::pair<std::string, std::uint64_t>> shapes;  // kind, real size
    const nlohmann::json index = read_json(day / "5.json");
    const nlohmann::json profile = read_json(day / "1.20.1.json");
    std::map<std::string, std::uint64_t> objects;
    for (const auto& [name, object] : index["objects"].items()) {
        objects[object["hash"].get<std::string>()] = object["size"].get<std::uint64_t>();
    }
    for (const auto& [hash, size] : objects)
        shapes.emplace_back("asset", size);
    for (const auto& library : profile["libraries"]) {
        std::string path = library["downloads"]["artifact"]["path"];
        if (path.find("natives-windows") != std::string::npos ||
            path.find("natives-macos") != std::string::npos) {
            continue;
        }
        shapes.emplace_back("library:" + path, library["downloads"]["artifact"]["size"]);
    }
    shapes.emplace_back("client", profile["downloads"]["client"]["size"]);

    std::vector<MirrorFile> files;
    std::uint64_t seed = 1;
    for (const auto& [kind, real_size] : shapes) {
        MirrorFile f;
        f.seed = seed++;
        f.size = std::max<std::uint64_t>(1, real_size / static_cast<std::uint64_t>(scale));
        f.sha1 = sha1_of(f.seed, f.size);
        if (kind == "asset") {
            std::string sub = f.sha1.substr(0, 2) + "/" + f.sha1;
            f.url_path = "/resources/" + sub;
            f.relative = "assets/objects/" + sub;
        } else if (kind == "client") {
            f.url_path = "/data/v1/objects/" + f.sha1 + "/client.jar";
            f.relative = "versions/1.20.1/1.20.1.jar";
        } else {
            std::string path = kind.substr(8);
            f.url_path = "/libraries/" + path;
            f.relative = "libraries/" + path;
        }
        files.push_back(std::move(f));
    }
    return files;
}

// ---------------------------------------------------------------------------------------
// Client mode: our downloader, run by the driver as a child process.

// The client's command line after --client: list, folder, start count, maximum count, and
// the certificate authorities to trust for https ("-": the system's).
int run_client(char** args) {
    fs::path list = args[0], dir = args[1];
    std::vector<norvane::net::DownloadItem> items;
    std::ifstream in(list);
    std::string url, rel, sha1;
    std::uint64_t size = 0;
    while (in >> url >> rel >> sha1 >> size) {
        items.push_back({.url = url, .path = dir / rel, .sha1 = sha1, .size = size});
    }
    norvane::net::DownloadOptions options;
    options.concurrency = std::stoi(args[2]);
    options.max_concurrency = std::stoi(args[3]);
    if (std::string(args[4]) != "-")
        options.ca_file = args[4];
    auto start = Clock::now();
    try {
        norvane::net::download_all(items, options);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    bench::report_elapsed(start);
    return 0;
}

// ---------------------------------------------------------------------------------------
// The driver.

struct Options {
    int scale = 10;
    int latency_ms = 20;
    int concurrency = 16;
    int max_concurrency = 64;
    int rounds = 1;
    std::set<std::string> runs = {"plain", "faults", "throttle", "http2", "reverify"};
    bool aria2_checksums = true;
    bool keep = false;
    std::size_t max_files = 0;             // 0: the whole version
    std::vector<std::string> aria2_extra;  // further aria2c options
    std::string baseline;                  // another build's download_bench
};

std::set<std::string> split_runs(const std::string& list) {
    std::set<std::string> runs;
    std::istringstream in(list);
    for (std::string run; std::getline(in, run, ',');)
        runs.insert(run);
    return runs;
}

Options parse_options(int argc, char** argv) {
    Options o;
    const std::map<std::string, std::function<void(const std::string&)>> setters{
        {"--scale", [&](const std::string& v) { o.scale = std::stoi(v); }},
        {"--latency-ms", [&](const std::string& v) { o.latency_ms = std::stoi(v); }},
        {"--concurrency", [&](const std::string& v) { o.concurrency = std::stoi(v); }},
        {"--max-concurrency", [&](const std::string& v) { o.max_concurrency = std::stoi(v); }},
        {"--rounds", [&](const std::string& v) { o.rounds = std::stoi(v); }},
        {"--runs", [&](const std::string& v) { o.runs = split_runs(v); }},
        {"--aria2-checksums", [&](const std::string& v) { o.aria2_checksums = v == "on"; }},
        {"--aria2-option", [&](const std::string& v) { o.aria2_extra.push_back(v); }},
        {"--max-files", [&](const std::string& v) { o.max_files = std::stoul(v); }},
        {"--keep", [&](const std::string& v) { o.keep = v == "on"; }},
        {"--baseline", [&](const std::string& v) { o.baseline = v; }},
    };
    for (int i = 1; i < argc; i += 2) {
        auto it = setters.find(argv[i]);
        if (it == setters.end() || i + 1 >= argc) {
            throw std::runtime_error(std::string("unknown option or missing value: ") + argv[i]);
        }
        it->second(argv[i + 1]);
    }
    return o;
}

// An even sample of `count` files, the client jar (last) included.
std::vector<MirrorFile> sample(const std::vector<MirrorFile>& files, std::size_t count) {
    if (count == 0 || count >= files.size())
        return files;
    std::vector<MirrorFile> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(
            files[(files.size() - 1) - i * (files.size() - 1) / (count - 1 + (count == 1))]);
    }
    return out;
}

// Our list (address, path, SHA-1, size a line) for the files at base_url.
void write_our_list(const fs::path& list, const std::vector<MirrorFile>& files,
                    const std::string& base_url) {
    std::ofstream out(list);
    for (const auto& f : files)
        out << base_url << f.url_path << '\t' << f.relative << '\t' << f.sha1 << '\t' << f.size
            << '\n';
}

// Every file under its address path in `dir`, for servers that serve a folder.
void write_files(const std::vector<MirrorFile>& files, const fs::path& dir) {
    std::vector<char> buffer(1 << 16);
    for (const auto& f : files) {
        fs::path path = dir / f.url_path.substr(1);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        for (std::uint64_t offset = 0; offset < f.size; offset += buffer.size()) {
            auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), f.size - offset));
            fill(f.seed, offset, std::span(buffer.data(), n));
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
    }
}

// What every run shares: the files, their mirror, the work folder and our child's command.
class Bench {
  public:
    Bench(std::string self, Options o)
        : self_(std::move(self)),
          o_(std::move(o)),
          files_(sample(generate_version(o_.scale), o_.max_files)),
          latency_(o_.latency_ms) {
        for (const auto& f : files_) {
            total_ += f.size;
            by_url_[f.url_path] = &f;
        }
        route_ = mirror_.route_prefix(
            "GET", "/", [this](const HttpRequest& r) { return generated(r.path); },
            Faults{.latency = latency_});
        work_ = fs::temp_directory_path() / ("download_bench_" + std::to_string(::getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_);
        write_our_list(work_ / "ours.tsv", files_, mirror_.base_url());
        std::ofstream aria(work_ / "aria2.txt");
        for (const auto& f : files_) {
            aria << mirror_.url(f.url_path) << "\n  out=" << f.relative << "\n";
            if (o_.aria2_checksums)
                aria << "  checksum=sha-1=" << f.sha1 << "\n";
        }
    }
    ~Bench() {
        if (!o_.keep)
            fs::remove_all(work_);
    }

    void run() {
        std::printf(
            "version 1.20.1 shape, sizes / %d: %zu files, %.1f MB; mirror latency %d ms per "
            "request, HTTP/1.1 with keep-alive\n",
            o_.scale, files_.size(), megabytes(), o_.latency_ms);
        std::printf("latency bound N x L / %d = %.2f s (N x L / %d = %.2f s)\n\n",
                    o_.max_concurrency, bound(o_.max_concurrency), o_.concurrency,
                    bound(o_.concurrency));
        if (o_.runs.count("plain"))
            plain();
        if (o_.runs.count("faults"))
            faults();
        if (o_.runs.count("throttle"))
            throttle();
        if (o_.runs.count("http2"))
            http2();
        if (o_.runs.count("reverify"))
            reverify();
    }

  private:
    HttpResponse generated(const std::string& path) const {
        auto it = by_url_.find(path);
        if (it == by_url_.end())
            return HttpResponse::text(404, "not found");
        std::uint64_t seed = it->second->seed;
        return HttpResponse::generated(
            it->second->size,
            [seed](std::uint64_t offset, std::span<char> out) { fill(seed, offset, out); });
    }

    double megabytes() const { return static_cast<double>(total_) / 1e6; }
    double bound(int transfers) const {
        return static_cast<double>(files_.size()) * o_.latency_ms / 1000.0 / transfers;
    }

    bench::Contender ours(const std::string& name, const fs::path& list, int max_concurrency,
                          const std::string& ca_file = "-") const {
        fs::path dir = work_ / name;
        return {name,
                dir,
                {self_, "--client", list.string(), dir.string(), std::to_string(o_.concurrency),
                 std::to_string(max_concurrency), ca_file}};
    }
    bench::Contender ours_adaptive() const {
        return ours("norvane " + std::to_string(o_.concurrency) + "..." +
                        std::to_string(o_.max_concurrency),
                    work_ / "ours.tsv", o_.max_concurrency);
    }

    std::vector<bench::Run> race(const std::vector<bench::Contender>& contenders,
                                 const bench::CountServer& count) {
        return bench::race_runs(
            contenders, o_.rounds, files_.size(), megabytes(),
            [this](const fs::path& dir) { return bench::all_verified(files_, dir); }, count);
    }
    bench::CountServer count_mirror() const {
        return [this] {
            return bench::ServerCounts{mirror_.connections_accepted(), mirror_.request_count()};
        };
    }

    void plain() {
        std::printf("== plain: ours against aria2c -j%d (SHA-1 %s) ==\n", o_.concurrency,
                    o_.aria2_checksums ? "checked per file, like ours" : "not checked");
        auto aria = bench::Contender{
            "aria2c -j" + std::to_string(o_.concurrency), work_ / "aria2",
            bench::aria2c_command(work_ / "aria2.txt", work_ / "aria2", o_.concurrency)};
        for (const auto& extra : o_.aria2_extra)
            aria.command.push_back(extra);
        std::vector<bench::Contender> contenders{
            ours_adaptive(),
            ours("norvane fixed " + std::to_string(o_.concurrency), work_ / "ours.tsv",
                 o_.concurrency),
            aria};
        if (!o_.baseline.empty()) {
            contenders.push_back({"baseline build",
                                  work_ / "baseline",
                                  {o_.baseline, "--client", (work_ / "ours.tsv").string(),
                                   (work_ / "baseline").string(), std::to_string(o_.concurrency)}});
        }
        auto runs = race(contenders, count_mirror());
        plain_s_ = runs[0].measurement.wall_s;
        double ours_s = plain_s_, aria_s = runs[2].measurement.wall_s;
        std::printf(
            "ours / bound (%d transfers): %.2f (target <= 1.6); ours / aria2c: %.2f (target < "
            "0.35); ours / ours held at %d: %.2f\n",
            o_.max_concurrency, ours_s / bound(o_.max_concurrency), ours_s / aria_s, o_.concurrency,
            ours_s / runs[1].measurement.wall_s);
        auto cpu_per_mb = [this](const bench::Run& run) {
            return 1000 * run.measurement.cpu_s / megabytes();
        };
        std::printf("ours: peak RSS %.1f MB (target <= 48), CPU %.1f ms/MB (aria2c %.1f ms/MB)\n",
                    runs[0].measurement.peak_rss_kb / 1024.0, cpu_per_mb(runs[0]),
                    cpu_per_mb(runs[2]));
        if (!o_.baseline.empty()) {
            std::printf(
                "baseline build: %.2f x aria2c's time, %.1f ms/MB; ours / baseline time: "
                "%.2f\n",
                runs[3].measurement.wall_s / aria_s, cpu_per_mb(runs[3]),
                ours_s / runs[3].measurement.wall_s);
        }
        std::printf("\n");
    }

    void faults() {
        std::printf(
            "== faults: 2 %% of answers dropped halfway, 2 %% HTTP 500, 1 %% wrong bytes ==\n");
        mirror_.set_faults(
            route_,
            Faults{
                .latency = latency_, .error_rate = 0.02, .drop_rate = 0.02, .corrupt_rate = 0.01});
        auto runs = race({ours_adaptive()}, count_mirror());
        mirror_.set_faults(route_, Faults{.latency = latency_});
        const bench::Run& run = runs[0];
        std::printf("%s, exit %d; %.2f x the fault-free time (target <= 1.3)%s\n\n",
                    run.verified ? "every file verified" : "NOT ALL VERIFIED",
                    run.measurement.exit_code, run.measurement.wall_s / plain_s_,
                    plain_s_ > 0 ? "" : " (no plain run to compare with)");
    }

    void throttle() {
        std::printf(
            "== throttle: 429 with Retry-After: 1 to requests beyond 8 answers at once ==\n");
        mirror_.set_faults(route_,
                           Faults{.retry_after = "1", .latency = latency_, .max_in_flight = 8});
        std::size_t first = mirror_.request_count();
        auto runs = race({ours_adaptive()}, count_mirror());
        mirror_.set_faults(route_, Faults{.latency = latency_});
        auto log = mirror_.requests();
        // The first burst: 429s to requests sent before the first 429 could reach the client.
        std::size_t burst = 0, later = 0;
        std::optional<std::chrono::steady_clock::time_point> first_429;
        for (std::size_t i = first; i < log.size(); ++i) {
            if (log[i].status != 429)
                continue;
            if (!first_429)
                first_429 = log[i].received_at;
            (log[i].received_at <= *first_429 + latency_ ? burst : later)++;
        }
        std::printf(
            "%s; 429s: %zu in the first burst, %zu after it (target: a handful); "
            "%.2f x the unthrottled time, bound at 8 transfers %.2f s\n\n",
            runs[0].verified ? "every file verified" : "NOT ALL VERIFIED", burst, later,
            runs[0].measurement.wall_s / plain_s_, bound(8));
    }

    void http2() {
        std::printf(
            "== http2: nghttpd (HTTP/2 over TLS) against our HTTP/1.1 server (no TLS), "
            "the same files, both behind a relay adding %d ms to every request ==\n",
            o_.latency_ms);
        fs::path www = work_ / "www", key = work_ / "key.pem", cert = work_ / "cert.pem";
        write_files(files_, www);
        bench::Measurement made = bench::run_child(
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        std::uint16_t port = bench::free_port();
        if (made.exit_code != 0) {
            std::printf("openssl could not make a certificate\n\n");
            return;
        }
        bench::BackgroundChild nghttpd({"nghttpd", "-a", "127.0.0.1", "-d", www.string(),
                                        std::to_string(port), key.string(), cert.string()});
        if (!bench::wait_for_port(port, std::chrono::seconds(5))) {
            std::printf("nghttpd did not start (Debian package nghttp2-server)\n\n");
            return;
        }
        HttpServer folder;
        folder.route_prefix("GET", "/", [www](const HttpRequest& r) {
            return HttpResponse::file(www / r.path.substr(1));
        });
        bench::DelayRelay to_h2(port, latency_), to_h1(folder.port(), latency_);
        write_our_list(work_ / "h2.tsv", files_,
                       "https://127.0.0.1:" + std::to_string(to_h2.port()));
        write_our_list(work_ / "h1.tsv", files_,
                       "http://127.0.0.1:" + std::to_string(to_h1.port()));
        auto relayed = [&] {
            return bench::ServerCounts{to_h1.connections() + to_h2.connections(),
                                       folder.request_count()};
        };
        auto runs =
            race({ours("norvane HTTP/2 TLS", work_ / "h2.tsv", o_.max_concurrency, cert.string()),
                  ours("norvane HTTP/1.1", work_ / "h1.tsv", o_.max_concurrency)},
                 relayed);
        std::printf(
            "HTTP/2: %zu connection(s) (target <= 2); HTTP/2 / HTTP/1.1 time: %.2f "
            "(HTTP/2 requests travel as frames: the relay counts no requests)\n\n",
            runs[0].seen.connections, runs[0].measurement.wall_s / runs[1].measurement.wall_s);
    }

    void reverify() {
        bench::Contender c = ours_adaptive();
        fs::remove_all(c.dir);
        bench::run_child(c.command);
        std::size_t requests_before = mirror_.request_count();
        bench::Measurement again = bench::run_child(c.command);
        std::printf(
            "== reverify ==\nthe complete set (%zu files) again: %.0f ms in download_all, %.0f ms "
            "for the whole process, peak RSS %.1f MB, %zu requests (target < 1000 ms)\n",
            files_.size(), bench::elapsed_ms(again), again.wall_s * 1000,
            again.peak_rss_kb / 1024.0, mirror_.request_count() - requests_before);
    }

    std::string self_;
    Options o_;
    std::vector<MirrorFile> files_;
    std::chrono::milliseconds latency_;
    std::uint64_t total_ = 0;
    std::unordered_map<std::string, const MirrorFile*> by_url_;
    HttpServer mirror_;
    HttpServer::RouteId route_ = 0;
    fs::path work_;
    double plain_s_ = 0;  // our best adaptive time in the plain run
};

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 7 && std::string(argv[1]) == "--client")
            return run_client(argv + 2);
        Bench(fs::canonical("/proc/self/exe").string(), parse_options(argc, argv)).run();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "download_bench: " << e.what() << "\n";
        return 1;
    }
}
