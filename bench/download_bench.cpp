// Installs the files of a generated version of the 1.20.1 shape (its asset objects, its
// libraries and a client jar, sizes scaled down) from a loopback mirror that adds latency to
// every request, and compares our downloader with aria2c fetching the same list from the
// same mirror. Each contender runs as a child process so that its peak memory is its own.
//
//   download_bench [--scale N] [--latency-ms N] [--concurrency N] [--rounds N]
//                  [--aria2-checksums on|off] [--aria2-option OPTION]... [--max-files N]
//                  [--keep on|off]
//
// Prints wall time, files/s, MB/s and peak RSS side by side, then the time our downloader
// needs to re-verify the complete set.
//
// To add a contender (say, the full version install), give it a client mode below and a
// Contender entry in main().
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
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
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

int run_client(const fs::path& list, const fs::path& dir, int concurrency) {
    std::vector<norvane::net::DownloadItem> items;
    std::ifstream in(list);
    std::string url, rel, sha1;
    std::uint64_t size = 0;
    while (in >> url >> rel >> sha1 >> size) {
        items.push_back({.url = url, .path = dir / rel, .sha1 = sha1, .size = size});
    }
    norvane::net::DownloadOptions options;
    options.concurrency = concurrency;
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
    int rounds = 1;
    bool aria2_checksums = true;
    bool keep = false;
    std::size_t max_files = 0;             // 0: the whole version
    std::vector<std::string> aria2_extra;  // further aria2c options
};

Options parse_options(int argc, char** argv) {
    Options o;
    const std::map<std::string, std::function<void(const std::string&)>> setters{
        {"--scale", [&](const std::string& v) { o.scale = std::stoi(v); }},
        {"--latency-ms", [&](const std::string& v) { o.latency_ms = std::stoi(v); }},
        {"--concurrency", [&](const std::string& v) { o.concurrency = std::stoi(v); }},
        {"--rounds", [&](const std::string& v) { o.rounds = std::stoi(v); }},
        {"--aria2-checksums", [&](const std::string& v) { o.aria2_checksums = v == "on"; }},
        {"--aria2-option", [&](const std::string& v) { o.aria2_extra.push_back(v); }},
        {"--max-files", [&](const std::string& v) { o.max_files = std::stoul(v); }},
        {"--keep", [&](const std::string& v) { o.keep = v == "on"; }},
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

int run_driver(const std::string& self, const Options& o) {
    auto files = generate_version(o.scale);
    if (o.max_files > 0 && o.max_files < files.size()) {
        // An even sample, the client jar (last) included.
        std::vector<MirrorFile> sample;
        for (std::size_t i = 0; i < o.max_files; ++i) {
            sample.push_back(
                files[(files.size() - 1) -
                      i * (files.size() - 1) / (o.max_files - 1 + (o.max_files == 1))]);
        }
        files = std::move(sample);
    }
    std::uint64_t total = 0;
    std::unordered_map<std::string, const MirrorFile*> by_url;
    for (const auto& f : files) {
        total += f.size;
        by_url[f.url_path] = &f;
    }
    HttpServer mirror;
    mirror.route_prefix(
        "GET", "/",
        [&](const HttpRequest& r) {
            auto it = by_url.find(r.path);
            if (it == by_url.end())
                return HttpResponse::text(404, "not found");
            std::uint64_t seed = it->second->seed;
            return HttpResponse::generated(
                it->second->size,
                [seed](std::uint64_t offset, std::span<char> out) { fill(seed, offset, out); });
        },
        Faults{.latency = std::chrono::milliseconds(o.latency_ms)});

    fs::path work = fs::temp_directory_path() / ("download_bench_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::path our_list = work / "ours.tsv", aria_list = work / "aria2.txt";
    {
        std::ofstream ours(our_list), aria(aria_list);
        for (const auto& f : files) {
            ours << mirror.url(f.url_path) << '\t' << f.relative << '\t' << f.sha1 << '\t' << f.size
                 << '\n';
            aria << mirror.url(f.url_path) << "\n  out=" << f.relative << "\n";
            if (o.aria2_checksums)
                aria << "  checksum=sha-1=" << f.sha1 << "\n";
        }
    }
    double megabytes = static_cast<double>(total) / 1e6;
    std::printf(
        "version 1.20.1 shape, sizes / %d: %zu files, %.1f MB; mirror latency %d ms per request\n",
        o.scale, files.size(), megabytes, o.latency_ms);
    std::printf("aria2c: -j%d, keep-alive, %s\n\n", o.concurrency,
                o.aria2_checksums ? "SHA-1 checked per file (checksum= lines), like ours"
                                  : "no checksum work");
    std::vector<bench::Contender> contenders{
        {"norvane download_all",
         work / "ours",
         {self, "--client", our_list.string(), (work / "ours").string(),
          std::to_string(o.concurrency)}},
        {"aria2c -j" + std::to_string(o.concurrency), work / "aria2",
         bench::aria2c_command(aria_list, work / "aria2", o.concurrency)},
    };
    for (const auto& extra : o.aria2_extra)
        contenders[1].command.push_back(extra);
    std::vector<double> best =
        bench::race(contenders, o.rounds, files.size(), megabytes,
                    [&files](const fs::path& dir) { return bench::all_verified(files, dir); });
    std::printf("\nours / aria2c time: %.2f (target <= 1.10)\n", best[0] / best[1]);

    std::size_t requests_before = mirror.request_count();
    bench::Measurement again = bench::run_child(contenders[0].command);
    std::printf(
        "re-verify of the complete set (%zu files): %.0f ms in download_all, %.0f ms "
        "for the whole process, peak RSS %.1f MB, %zu requests (target < 1000 ms)\n",
        files.size(), bench::elapsed_ms(again), again.wall_s * 1000, again.peak_rss_kb / 1024.0,
        mirror.request_count() - requests_before);
    if (!o.keep)
        fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 5 && std::string(argv[1]) == "--client") {
            return run_client(argv[2], argv[3], std::stoi(argv[4]));
        }
        return run_driver(fs::canonical("/proc/self/exe").string(), parse_options(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "download_bench: " << e.what() << "\n";
        return 1;
    }
}
