// The parallel, verified downloader that installs game files.
//
// Every file streams to a temporary file beside its target, is hashed while it streams, and
// is renamed into place only after its SHA-1 (or, without one, its size) checked out: a
// final path never holds a partial or unverified file. Files already present and verified
// are kept without a request. Connections are kept alive and, where the server offers HTTP/2,
// multiplexed: the transfers to a host are then streams of one connection.
//
// Each host gets `concurrency` transfers at once to begin with, more (up to
// `max_concurrency`) while throughput rises with them, and half as many after a 429, after a
// connection it refused while others were serving, or after a burst of time-outs; then the
// count grows again slowly, below the level the host pushed back at. Files beyond the count
// wait their turn: a host that takes only a few connections slows the downloads, it does not
// fail them.
//
// Transient failures (connection resets, time-outs, stalls, transfers slower than `min_rate`,
// 5xx answers, digest mismatches) are retried: at once while the host's other answers are
// mostly good, with growing back-off once failures pile up. 429 answers wait for the
// server's Retry-After. A body that breaks its declared size is tried once more only. No file
// is ever held whole in memory. download_all may run on several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::net {

enum class Transform {
    none,
    lzma  // the body is an LZMA-alone (.lzma) stream, decoded while it streams
};

struct DownloadItem {
    std::string url;                    // http or https only
    std::filesystem::path path;         // final path
    std::string sha1;                   // lower-case hex of the file as written; empty: none
    std::optional<std::uint64_t> size;  // size of the file as written, when known
    Transform transform = Transform::none;
    std::string raw_sha1;                   // lzma only: digest of the body as transferred
    std::optional<std::uint64_t> raw_size;  // lzma only
    // A document read whole once it is in place: a file growing past this many bytes fails
    // at once, without another attempt.
    std::optional<std::uint64_t> max_size;
};

struct DownloadProgress {
    std::size_t files_done = 0;     // verified files, those found present included
    std::size_t files_total = 0;    // distinct target paths
    std::uint64_t bytes_done = 0;   // bytes written, present files included
    std::uint64_t bytes_total = 0;  // sum of the known sizes
};

struct DownloadOptions {
    int concurrency = 16;      // transfers at once to each host at the start
    int max_concurrency = 64;  // to each host at most (holds concurrency too); equal: fixed
    int max_attempts = 5;      // per file, the first one included
    std::chrono::milliseconds stall_timeout{20000};  // no byte for this long cuts a transfer
    // A transfer that received fewer than min_rate bytes a second over a whole
    // min_rate_window is cut as stalled and tried again on another connection (0: no rule).
    std::uint64_t min_rate = 1024;
    std::chrono::milliseconds min_rate_window{30000};
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds retry_delay{500};        // first back-off; doubles each retry
    std::chrono::milliseconds max_retry_after{60000};  // cap of a server's Retry-After
    // Further items, worked out on a thread of their own while the first ones download (from
    // a document fetched meanwhile, say). They join the same downloads, under the same rules
    // and progress, as soon as it returns; an exception thrown there stops the downloads and
    // is passed on.
    std::function<std::vector<DownloadItem>()> more_items;
    // Certificate authorities (a PEM file) trusted for https in place of the system's, for
    // a mirror with a certificate of its own; empty: the system's.
    std::filesystem::path ca_file;
    // Called on the calling thread as files finish and bytes arrive (at most about every
    // 50 ms while bytes flow). An exception thrown here stops the downloads and is passed on.
    std::function<void(const DownloadProgress&)> on_progress;
};

class DownloadError : public std::runtime_error {
  public:
    // `cause`: what went wrong, without the file (e.g. "HTTP status 404 after 1 attempt");
    // empty: the message itself.
    explicit DownloadError(const std::string& message, std::string cause = {})
        : std::runtime_error(message), cause_(cause.empty() ? message : std::move(cause)) {}
    const std::string& cause() const { return cause_; }

  private:
    std::string cause_;
};

// Downloads every item (and every item of options.more_items) not already present and
// verified; blocks until all are done. Items sharing a target path are fetched once (the
// first one counts). A present file
// is kept only when it can be verified: an item with neither sha1 nor size is always
// fetched again. Throws DownloadError naming the first file that failed and its host
// (an item whose URL is not http or https fails before any request); temporary files are
// removed and files already finished stay.
void download_all(const std::vector<DownloadItem>& items, const DownloadOptions& options = {});

}  // namespace norvane::net
