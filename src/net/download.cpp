#include "net/download.h"

#include <array>
#include <atomic>
#include <ctime>
#include <deque>
#include <random>
#include <thread>
#include <unordered_set>

#include "net/curl_support.h"
#include "net/file_sink.h"
#include "net/url.h"

namespace norvane::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kProgressInterval{50};
constexpr milliseconds kLongestPoll{100};
constexpr milliseconds kLongestBackoff{30000};
// Bodies of answers other than 200 are read (and dropped) up to this size so that their
// connection stays usable; longer ones are cut.
constexpr std::uint64_t kMaxDiscardedBody = 64 * 1024;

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
    std::array<char, 40> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%016llx%llx",
                  static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    return buffer.data();
}

// The wait a Retry-After value asks for: delta seconds or an HTTP date.
std::optional<milliseconds> parse_retry_after(const std::string& value) {
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
        if (value.size() > 9)
            return milliseconds::max();
        return milliseconds(std::stoll(value) * 1000);
    }
    std::time_t when = detail::getdate(value.c_str());
    if (when < 0)
        return std::nullopt;
    std::time_t now = std::time(nullptr);
    return milliseconds(when > now ? (when - now) * 1000 : 0);
}

bool transient(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return true;
        default:
            return false;
    }
}

// What became of one attempt.
struct Outcome {
    enum Kind { done, retry, throttled, fatal } kind = done;
    std::string reason;
    std::optional<milliseconds> wait;  // throttled: the server's Retry-After
};

struct Job {
    const DownloadItem* item = nullptr;
    int attempts = 0;
    Clock::time_point ready_at{};
};

// One transfer slot: an easy handle kept for the whole run (so connections and the DNS
// cache are reused) and the state of the attempt it carries.
struct Slot {
    detail::EasyHandle easy = detail::make_easy();
    Job* job = nullptr;
    std::optional<detail::FileSink> sink;
    detail::HeaderCollector headers;
    std::uint64_t discarded = 0;
    Clock::time_point last_activity{};
    std::array<char, CURL_ERROR_SIZE> error{};
    // Set by the write callback when it stopped the transfer itself.
    std::optional<Outcome> stopped;

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* slot = static_cast<Slot*>(self);
        slot->last_activity = Clock::now();
        slot->headers.feed(data, size * count);
        return size * count;
    }

    static size_t on_write(char* data, size_t size, size_t count, void* self) {
        auto* slot = static_cast<Slot*>(self);
        std::size_t total = size * count;
        slot->last_activity = Clock::now();
        if (slot->headers.status != 200) {
            slot->discarded += total;
            return slot->discarded <= kMaxDiscardedBody ? total : 0;
        }
        try {
            if (!slot->sink)
                slot->sink.emplace(*slot->job->item, unique_suffix());
            slot->sink->write(data, total);
            return total;
        } catch (const detail::VerifyError& e) {
            slot->stopped = Outcome{Outcome::retry, e.what()};
        } catch (const std::exception& e) {
            slot->stopped = Outcome{Outcome::fatal, e.what()};
        }
        return 0;
    }
};

class Downloader {
  public:
    Downloader(std::vector<const DownloadItem*> pending, const DownloadOptions& options,
               DownloadProgress progress)
        : options_(options), progress_(progress), multi_(detail::make_multi()) {
        jobs_.resize(pending.size());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            jobs_[i].item = pending[i];
            queue_.push_back(&jobs_[i]);
        }
        std::size_t slots = std::clamp<std::size_t>(
            static_cast<std::size_t>(std::max(options.concurrency, 1)), 1, pending.size());
        for (std::size_t i = 0; i < slots; ++i) {
            slots_.push_back(std::make_unique<Slot>());
            free_.push_back(slots_.back().get());
        }
        auto connections = static_cast<long>(slots);
        detail::multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        detail::multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, connections);
        detail::multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, connections);
        detail::multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, connections);
    }

    ~Downloader() {
        for (auto& slot : slots_) {
            if (slot->job)
                detail::multi_remove_handle(multi_.get(), slot->easy.get());
            slot->sink.reset();  // removes its temporary file
        }
    }

    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void run() {
        std::size_t remaining = jobs_.size();
        while (remaining > 0) {
            start_ready_jobs();
            int running = 0;
            detail::check(detail::multi_perform(multi_.get(), &running), "curl_multi_perform");
            remaining -= collect_finished();
            remaining -= cut_stalled();
            report(false);
            if (remaining == 0)
                break;
            if (!free_.empty() && !queue_.empty())
                continue;  // start them without waiting
            int timeout = static_cast<int>(next_wakeup().count());
            detail::check(detail::multi_poll(multi_.get(), timeout), "curl_multi_poll");
        }
        report(true);
    }

  private:
    void start_ready_jobs() {
        auto now = Clock::now();
        for (auto it = delayed_.begin(); it != delayed_.end();) {
            if ((*it)->ready_at <= now) {
                queue_.push_back(*it);
                it = delayed_.erase(it);
            } else {
                ++it;
            }
        }
        while (!free_.empty() && !queue_.empty()) {
            Slot* slot = free_.back();
            free_.pop_back();
            Job* job = queue_.front();
            queue_.pop_front();
            start(*slot, *job);
        }
    }

    void start(Slot& slot, Job& job) {
        ++job.attempts;
        slot.job = &job;
        slot.sink.reset();
        slot.headers = {};
        slot.discarded = 0;
        slot.stopped.reset();
        slot.error[0] = '\0';
        slot.last_activity = Clock::now();
        CURL* h = slot.easy.get();
        detail::easy_reset(h);
        detail::set_common_options(h, true, options_.connect_timeout);
        detail::easy_setopt(h, CURLOPT_URL, job.item->url.c_str());
        detail::easy_setopt(h, CURLOPT_PRIVATE, &slot);
        detail::easy_setopt(h, CURLOPT_ERRORBUFFER, slot.error.data());
        detail::easy_setopt(h, CURLOPT_HEADERFUNCTION, &Slot::on_header);
        detail::easy_setopt(h, CURLOPT_HEADERDATA, &slot);
        detail::easy_setopt(h, CURLOPT_WRITEFUNCTION, &Slot::on_write);
        detail::easy_setopt(h, CURLOPT_WRITEDATA, &slot);
        detail::easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
        detail::check(detail::multi_add_handle(multi_.get(), h), "curl_multi_add_handle");
    }

    // Handles the transfers curl reports as ended; returns how many jobs are finished.
    std::size_t collect_finished() {
        std::size_t finished = 0;
        int left = 0;
        while (CURLMsg* msg = detail::multi_info_read(multi_.get(), &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Slot* slot = nullptr;
            detail::easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &slot);
            CURLcode code = msg->data.result;
            detail::multi_remove_handle(multi_.get(), msg->easy_handle);
            finished += settle(*slot, judge(*slot, code));
        }
        return finished;
    }

    std::size_t cut_stalled() {
        std::size_t finished = 0;
        auto now = Clock::now();
        for (auto& owned : slots_) {
            Slot& slot = *owned;
            if (!slot.job || now - slot.last_activity < options_.stall_timeout)
                continue;
            detail::multi_remove_handle(multi_.get(), slot.easy.get());
            finished +=
                settle(slot, Outcome{Outcome::retry,
                                     "no data received for " +
                                         std::to_string(options_.stall_timeout.count()) + " ms"});
        }
        return finished;
    }

    Outcome judge(Slot& slot, CURLcode code) {
        if (slot.stopped)
            return *slot.stopped;
        long status = 0;
        detail::easy_getinfo(slot.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && status != 200 && status != 0)) {
            return judge_status(slot, status);
        }
        std::string reason = slot.error[0] ? slot.error.data() : detail::easy_strerror(code);
        return Outcome{transient(code) ? Outcome::retry : Outcome::fatal, reason};
    }

    Outcome judge_status(Slot& slot, long status) {
        if (status == 200) {
            try {
                if (!slot.sink)
                    slot.sink.emplace(*slot.job->item, unique_suffix());
                slot.sink->commit();
                return Outcome{};
            } catch (const detail::VerifyError& e) {
                return Outcome{Outcome::retry, e.what()};
            } catch (const std::exception& e) {
                return Outcome{Outcome::fatal, e.what()};
            }
        }
        std::string reason = "HTTP status " + std::to_string(status);
        if (status == 429) {
            auto after = find_header(slot.headers.headers, "Retry-After");
            return Outcome{Outcome::throttled, reason, parse_retry_after(after.value_or(""))};
        }
        bool retry = status >= 500 || status == 408;
        return Outcome{retry ? Outcome::retry : Outcome::fatal, reason};
    }

    // Frees the slot and finishes, retries or fails its job; returns 1 when the job is done.
    std::size_t settle(Slot& slot, const Outcome& outcome) {
        Job& job = *slot.job;
        std::uint64_t written = slot.sink ? slot.sink->bytes_written() : 0;
        slot.job = nullptr;
        slot.sink.reset();
        free_.push_back(&slot);
        if (outcome.kind == Outcome::done) {
            ++progress_.files_done;
            completed_bytes_ += written;
            report_due_ = true;
            return 1;
        }
        if (outcome.kind == Outcome::fatal || job.attempts >= options_.max_attempts) {
            fail(job, outcome.reason);
        }
        job.ready_at = Clock::now() + backoff(job, outcome);
        delayed_.push_back(&job);
        return 0;
    }

    milliseconds backoff(const Job& job, const Outcome& outcome) {
        if (outcome.kind == Outcome::throttled && outcome.wait) {
            return std::min(*outcome.wait, options_.max_retry_after);
        }
        milliseconds base = options_.retry_delay * (1LL << std::min(job.attempts - 1, 10));
        base = std::min(base, kLongestBackoff);
        std::uniform_int_distribution<long long> jitter(0, base.count() / 4);
        return base + milliseconds(jitter(random_));
    }

    [[noreturn]] void fail(const Job& job, const std::string& reason) {
        const DownloadItem& item = *job.item;
        std::string cause = reason + " after " + std::to_string(job.attempts) +
                            (job.attempts == 1 ? " attempt" : " attempts");
        throw DownloadError("Failed to download " + item.path.string() + " from " +
                                url_host(item.url) + " after " + std::to_string(job.attempts) +
                                (job.attempts == 1 ? " attempt: " : " attempts: ") + reason,
                            cause);
    }

    milliseconds next_wakeup() const {
        auto now = Clock::now();
        milliseconds wait = kLongestPoll;
        for (const Job* job : delayed_) {
            auto until = std::chrono::duration_cast<milliseconds>(job->ready_at - now);
            wait = std::min(wait, std::max(until, milliseconds(0)));
        }
        return wait;
    }

    void report(bool final) {
        if (!options_.on_progress)
            return;
        auto now = Clock::now();
        if (!final && !report_due_ && now - last_report_ < kProgressInterval)
            return;
        DownloadProgress p = progress_;
        p.bytes_done += completed_bytes_;
        for (const auto& slot : slots_) {
            if (slot->sink)
                p.bytes_done += slot->sink->bytes_written();
        }
        if (!final && !report_due_ && p.bytes_done == last_reported_bytes_)
            return;
        last_report_ = now;
        last_reported_bytes_ = p.bytes_done;
        report_due_ = false;
        options_.on_progress(p);
    }

    const DownloadOptions& options_;
    DownloadProgress progress_;
    std::uint64_t completed_bytes_ = 0;
    std::uint64_t last_reported_bytes_ = 0;
    bool report_due_ = false;
    Clock::time_point last_report_{};
    std::mt19937_64 random_{std::random_device{}()};
    detail::MultiHandle multi_;
    std::vector<Job> jobs_;
    std::deque<Job*> queue_;
    std::vector<Job*> delayed_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> free_;
};

}  // namespace

void download_all(const std::vector<DownloadItem>& items, const DownloadOptions& options) {
    auto distinct = distinct_items(items);
    refuse_unsupported_urls(distinct);
    auto present = find_present(distinct);
    DownloadProgress progress;
    progress.files_total = distinct.size();
    std::vector<const DownloadItem*> pending;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        std::uint64_t size = distinct[i]->size.value_or(0);
        progress.bytes_total += size;
        if (present[i]) {
            ++progress.files_done;
            progress.bytes_done += size;
        } else {
            pending.push_back(distinct[i]);
        }
    }
    if (options.on_progress)
        options.on_progress(progress);
    if (pending.empty())
        return;
    try {
        detail::curl();
    } catch (const TransportError& e) {
        std::string message = "Failed to download ";
        message += pending.front()->path.string();
        message += " from ";
        message += url_host(pending.front()->url);
        message += ": ";
        message += e.what();
        throw DownloadError(message, e.what());
    }
    Downloader(std::move(pending), options, progress).run();
}

}  // namespace norvane::net
