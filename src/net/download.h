// The parallel, verified downloader that installs game files.
//
// Every file streams to a temporary file beside its target, is hashed while it streams, and
// is renamed into place only after its SHA-1 (or, without one, its size) checked out: a
// final path never holds a partial or unverified file. Files already present and verified
// are kept without a request. Connections are kept alive and, where the server offers HTTP/2,
// multiplexed. Transient failures (connection resets, time-outs, stalls, 5xx answers, digest
// mismatches) are retried with back-off; 429 answers wait for the server's Retry-After.
// No file is ever held whole in memory. download_all may run on several threads at once.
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
    int concurrency = 16;                            // transfers at once
    int max_attempts = 5;                            // per file, the first one included
    std::chrono::milliseconds stall_timeout{20000};  // no byte for this long cuts a transfer
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds retry_delay{500};        // first back-off; doubles each retry
    std::chrono::milliseconds max_retry_after{60000};  // cap of a server's Retry-After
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

// Downloads every item not already present and verified; blocks until all are done.
// Items sharing a target path are fetched once (the first one counts). A present file
// is kept only when it can be verified: an item with neither sha1 nor size is always
// fetched again. Throws DownloadError naming the first file that failed and its host
// (an item whose URL is not http or https fails before any request); temporary files are
// removed and files already finished stay.
void download_all(const std::vector<DownloadItem>& items, const DownloadOptions& options = {});

}  // namespace norvane::net
