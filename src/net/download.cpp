#include "net/download.h"

#include <atomic>
#include <random>
#include <thread>
#include <unordered_set>

#include "net/file_sink.h"
#include "net/http.h"
#include "net/url.h"

namespace norvane::net {
namespace {

// Items with distinct target paths, in their first order.
std::vector<const DownloadItem*> distinct_items(const std::vector<DownloadItem>& items) {
    std::vector<const DownloadItem*> out;
    std::unordered_set<std::string> seen;
    for (const auto& item : items) {
        std::error_code ec;
        auto key = std::filesystem::absolute(item.path, ec).lexically_normal().string();
        if (ec)
            key = item.path.lexically_normal().string();
        if (seen.insert(key).second)
            out.push_back(&item);
    }
    return out;
}

void refuse_unsupported_urls(const std::vector<const DownloadItem*>& items) {
    for (const auto* item : items) {
        if (!is_http_url(item->url)) {
            throw DownloadError("Refusing to download " + item->path.string() + ": \"" + item->url +
                                "\" is not an http or https address");
        }
    }
}

// Which items are already present and verified, checked on several threads at once.
std::vector<char> find_present(const std::vector<const DownloadItem*>& items) {
    std::vector<char> present(items.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
            present[i] = detail::present_and_verified(*items[i]) ? 1 : 0;
        }
    };
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, items.size()));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    return present;
}

std::string unique_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016llx%llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    return buffer;
}

std::string failure_message(const DownloadItem& item, int attempts, const std::string& reason) {
    return "Failed to download " + item.path.string() + " from " + url_host(item.url) + " after " +
           std::to_string(attempts) + (attempts == 1 ? " attempt: " : " attempts: ") + reason;
}

// One attempt of one item; returns an empty text on success, else the reason, with
// `retryable` telling whether another attempt may help.
std::string fetch_once(const DownloadItem& item, const DownloadOptions& options, bool& retryable) {
    retryable = true;
    try {
        Request request;
        request.url = item.url;
        request.connect_timeout = options.connect_timeout;
        request.idle_timeout = options.stall_timeout;
        std::optional<detail::FileSink> sink;
        long status = 0;
        request_streamed(
            request,
            [&](long s, const Headers&) {
                status = s;
                if (s != 200)
                    return false;
                sink.emplace(item, unique_suffix());
                return true;
            },
            [&](std::string_view chunk) { sink->write(chunk.data(), chunk.size()); });
        if (status != 200) {
            retryable = status >= 500 || status == 429 || status == 408;
            return "HTTP status " + std::to_string(status);
        }
        sink->commit();
        return {};
    } catch (const detail::VerifyError& e) {
        return e.what();
    } catch (const TransportError& e) {
        return e.what();
    } catch (const std::exception& e) {
        retryable = false;
        return e.what();
    }
}

}  // namespace

void download_all(const std::vector<DownloadItem>& items, const DownloadOptions& options) {
    auto distinct = distinct_items(items);
    refuse_unsupported_urls(distinct);
    auto present = find_present(distinct);
    DownloadProgress progress;
    progress.files_total = distinct.size();
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        if (distinct[i]->size)
            progress.bytes_total += *distinct[i]->size;
        if (present[i]) {
            ++progress.files_done;
            if (distinct[i]->size)
                progress.bytes_done += *distinct[i]->size;
        }
    }
    if (options.on_progress)
        options.on_progress(progress);
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        if (present[i])
            continue;
        const DownloadItem& item = *distinct[i];
        for (int attempt = 1;; ++attempt) {
            bool retryable = false;
            std::string reason = fetch_once(item, options, retryable);
            if (reason.empty())
                break;
            if (!retryable || attempt >= options.max_attempts) {
                throw DownloadError(failure_message(item, attempt, reason));
            }
            std::this_thread::sleep_for(options.retry_delay * (1 << std::min(attempt - 1, 5)));
        }
        ++progress.files_done;
        std::error_code ec;
        auto size = std::filesystem::file_size(item.path, ec);
        if (!ec)
            progress.bytes_done += size;
        if (options.on_progress)
            options.on_progress(progress);
    }
}

}  // namespace norvane::net
