#include "net/download.h"

#include <array>
#include <atomic>
#include <ctime>
#include <deque>
#include <future>
#include <list>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "net/adaptive_limit.h"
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

// Items with target paths not seen before, in their first order; their paths are added to
// `seen`.
std::vector<const DownloadItem*> distinct_items(const std::vector<DownloadItem>& items,
                                                std::unordered_set<std::string>& seen) {
    std::vector<const DownloadItem*> out;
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

// Items of one list still to fetch, and what the list adds to the progress.
struct Batch {
    std::vector<DownloadItem> owned;  // a later list's items, kept for the run
    std::vector<const DownloadItem*> pending;
    DownloadProgress progress;  // its files and bytes, those present counted as done
};

// Checks the list (distinct paths not in `seen`, http(s) only) and which files are present.
Batch prepare(const std::vector<DownloadItem>& items, std::unordered_set<std::string>& seen) {
    auto distinct = distinct_items(items, seen);
    refuse_unsupported_urls(distinct);
    auto present = find_present(distinct);
    Batch batch;
    batch.progress.files_total = distinct.size();
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        std::uint64_t size = distinct[i]->size.value_or(0);
        batch.progress.bytes_total += size;
        if (present[i]) {
            ++batch.progress.files_done;
            batch.progress.bytes_done += size;
        } else {
            batch.pending.push_back(distinct[i]);
        }
    }
    return batch;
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

// What a failed transfer says about the host's load. `answered`: a status line arrived.
detail::Signal signal_of(CURLcode code, bool answered) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return detail::Signal::timed_out;
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return answered ? detail::Signal::failed : detail::Signal::refused;
        default:
            return detail::Signal::failed;
    }
}

// What became of one attempt.
struct Outcome {
    enum Kind { done, retry, throttled, fatal } kind = done;
    std::string reason;
    std::optional<milliseconds> wait;  // throttled: the server's Retry-After
    detail::Signal signal = detail::Signal::ok;
    bool size_violation = false;  // the body broke the declared size
};

struct Lane;

struct Job {
    const DownloadItem* item = nullptr;
    Lane* lane = nullptr;
    int attempts = 0;
    int size_violations = 0;
    bool fresh_connection = false;  // the last attempt was cut as too slow
    Clock::time_point ready_at{};
};

// The files of one host, and how many of them may be on their way at once.
struct Lane {
    Lane(const DownloadOptions& options, Clock::time_point now)
        : limit(options.concurrency, options.max_concurrency, now) {}
    detail::AdaptiveLimit limit;
    std::deque<Job*> queue;
};

// One transfer slot: an easy handle kept for the whole run (so the DNS cache is reused) and
// the state of the attempt it carries.
struct Slot {
    detail::EasyHandle easy = detail::make_easy();
    Job* job = nullptr;
    detail::AdaptiveLimit::Ticket ticket;
    std::optional<detail::FileSink> sink;
    detail::HeaderCollector headers;
    std::uint64_t discarded = 0;
    std::uint64_t received = 0;  // bytes of headers and body
    Clock::time_point last_activity{};
    // Start of the current min-rate window and the bytes received by then.
    Clock::time_point rate_mark{};
    std::uint64_t rate_mark_bytes = 0;
    std::array<char, CURL_ERROR_SIZE> error{};
    // Set by the write callback when it stopped the transfer itself.
    std::optional<Outcome> stopped;

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto* slot = static_cast<Slot*>(self);
        slot->last_activity = Clock::now();
        slot->received += size * count;
        slot->headers.feed(data, size * count);
        return size * count;
    }

    static size_t on_write(char* data, size_t size, size_t count, void* self) {
        auto* slot = static_cast<Slot*>(self);
        std::size_t total = size * count;
        slot->last_activity = Clock::now();
        slot->received += total;
        if (slot->headers.status != 200) {
            slot->discarded += total;
            return slot->discarded <= kMaxDiscardedBody ? total : 0;
        }
        slot->job->lane->limit.received(total);
        try {
            if (!slot->sink)
                slot->sink.emplace(*slot->job->item, unique_suffix());
            slot->sink->write(data, total);
            return total;
        } catch (const detail::SizeError& e) {
            slot->stopped = Outcome{Outcome::retry, e.what()};
            slot->stopped->size_violation = true;
        } catch (const detail::VerifyError& e) {
            slot->stopped = Outcome{Outcome::retry, e.what()};
        } catch (const std::exception& e) {
            slot->stopped = Outcome{Outcome::fatal, e.what()};
        }
        slot->stopped->signal = detail::Signal::failed;
        return 0;
    }
};

class Downloader {
  public:
    // `later`, when given, runs on a thread of its own; its batch joins the run when ready.
    Downloader(Batch first, const DownloadOptions& options, std::function<Batch()> later)
        : options_(options), multi_(detail::make_multi()) {
        detail::multi_setopt(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        detail::multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, per_host());
        add(std::move(first));
        if (later) {
            std::promise<Batch> promise;
            later_ = promise.get_future();
            worker_ = std::thread(
                [this, promise = std::move(promise), later = std::move(later)]() mutable {
                    try {
                        promise.set_value(later());
                    } catch (...) {
                        promise.set_exception(std::current_exception());
                    }
                    detail::multi_wakeup(multi_.get());
                });
        }
    }

    ~Downloader() {
        if (worker_.joinable())
            worker_.join();
        for (auto& slot : slots_) {
            if (slot->job)
                detail::multi_remove_handle(multi_.get(), slot->easy.get());
            slot->sink.reset();  // removes its temporary file
        }
    }

    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void run() {
        for (;;) {
            take_later_batch();
            start_ready_jobs();
            int running = 0;
            detail::check(detail::multi_perform(multi_.get(), &running), "curl_multi_perform");
            unfinished_ -= collect_finished();
            unfinished_ -= cut_slow();
            auto now = Clock::now();
            for (auto& lane : lanes_)
                lane->limit.tick(now);
            report(false);
            if (unfinished_ == 0 && !later_.valid())
                break;
            if (startable())
                continue;  // start them without waiting
            int timeout = static_cast<int>(next_wakeup().count());
            detail::check(detail::multi_poll(multi_.get(), timeout), "curl_multi_poll");
        }
        report(true);
    }

  private:
    long per_host() const { return std::max(options_.max_concurrency, 1); }

    // Queues the batch's files in the lanes of their hosts, largest first (the longest
    // transfers then overlap the most), and counts them in the progress.
    void add(Batch batch) {
        auto now = Clock::now();
        std::stable_sort(batch.pending.begin(), batch.pending.end(),
                         [](const DownloadItem* a, const DownloadItem* b) {
                             return a->size.value_or(0) > b->size.value_or(0);
                         });
        progress_.files_total += batch.progress.files_total;
        progress_.files_done += batch.progress.files_done;
        progress_.bytes_total += batch.progress.bytes_total;
        progress_.bytes_done += batch.progress.bytes_done;
        for (const DownloadItem* item : batch.pending) {
            Lane*& lane = by_host_[url_host(item->url)];
            if (!lane)
                lane = lanes_.emplace_back(std::make_unique<Lane>(options_, now)).get();
            Job& job = jobs_.emplace_back();
            job.item = item;
            job.lane = lane;
            lane->queue.push_back(&job);
            ++unfinished_;
        }
        owned_.push_back(std::move(batch.owned));  // the buffer, and so `item`, stays put
        detail::multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS,
                             per_host() * static_cast<long>(lanes_.size()));
        report_due_ = true;
    }

    // Adds the later batch once it is ready (or passes on its failure).
    void take_later_batch() {
        if (later_.valid() && later_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            add(later_.get());
    }

    bool startable() const {
        return std::any_of(lanes_.begin(), lanes_.end(), [](const auto& lane) {
            return lane->limit.may_start() && !lane->queue.empty();
        });
    }

    void start_ready_jobs() {
        auto now = Clock::now();
        for (auto it = delayed_.begin(); it != delayed_.end();) {
            if ((*it)->ready_at <= now) {
                (*it)->lane->queue.push_back(*it);
                it = delayed_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& lane : lanes_) {
            while (lane->limit.may_start() && !lane->queue.empty()) {
                Job* job = lane->queue.front();
                lane->queue.pop_front();
                start(free_slot(), *job);
            }
        }
    }

    Slot& free_slot() {
        if (free_.empty()) {
            slots_.push_back(std::make_unique<Slot>());
            return *slots_.back();
        }
        Slot* slot = free_.back();
        free_.pop_back();
        return *slot;
    }

    void start(Slot& slot, Job& job) {
        ++job.attempts;
        slot.job = &job;
        slot.ticket = job.lane->limit.start();
        slot.sink.reset();
        slot.headers = {};
        slot.discarded = 0;
        slot.received = 0;
        slot.stopped.reset();
        slot.error[0] = '\0';
        slot.last_activity = slot.rate_mark = Clock::now();
        slot.rate_mark_bytes = 0;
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
        // Over https a transfer waits for a connection that is being opened, to multiplex over
        // it if the server offers HTTP/2 (known once TLS is up). Plain http is HTTP/1.1 here:
        // waiting would hold every other transfer until the first answer has ended.
        if (job.item->url.compare(0, 6, "https:") == 0)
            detail::easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
        if (!options_.ca_file.empty())
            detail::easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
        if (job.fresh_connection)
            detail::easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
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

    // Cuts transfers that went silent for the stall time-out, or stayed under the minimum
    // rate for a whole window; returns how many jobs are finished (none: they are retried).
    std::size_t cut_slow() {
        std::size_t finished = 0;
        auto now = Clock::now();
        for (auto& owned : slots_) {
            Slot& slot = *owned;
            if (!slot.job)
                continue;
            std::optional<std::string> reason;
            if (now - slot.last_activity >= options_.stall_timeout) {
                reason = "no data received for " + std::to_string(options_.stall_timeout.count()) +
                         " ms";
            } else if (options_.min_rate > 0 && now - slot.rate_mark >= options_.min_rate_window) {
                auto window = std::chrono::duration_cast<milliseconds>(now - slot.rate_mark);
                std::uint64_t needed =
                    options_.min_rate * static_cast<std::uint64_t>(window.count()) / 1000;
                if (slot.received - slot.rate_mark_bytes < needed) {
                    reason = "fewer than " + std::to_string(options_.min_rate) +
                             " bytes a second received for " + std::to_string(window.count()) +
                             " ms";
                } else {
                    slot.rate_mark = now;
                    slot.rate_mark_bytes = slot.received;
                }
            }
            if (!reason)
                continue;
            detail::multi_remove_handle(multi_.get(), slot.easy.get());
            finished += settle(
                slot, Outcome{Outcome::retry, *reason, std::nullopt, detail::Signal::timed_out});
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
        return Outcome{transient(code) ? Outcome::retry : Outcome::fatal, reason, std::nullopt,
                       signal_of(code, slot.headers.status != 0)};
    }

    Outcome judge_status(Slot& slot, long status) {
        if (status == 200) {
            try {
                if (!slot.sink)
                    slot.sink.emplace(*slot.job->item, unique_suffix());
                slot.sink->commit();
                return Outcome{};
            } catch (const detail::SizeError& e) {
                Outcome outcome{Outcome::retry, e.what(), std::nullopt, detail::Signal::failed};
                outcome.size_violation = true;
                return outcome;
            } catch (const detail::VerifyError& e) {
                return Outcome{Outcome::retry, e.what(), std::nullopt, detail::Signal::failed};
            } catch (const std::exception& e) {
                return Outcome{Outcome::fatal, e.what(), std::nullopt, detail::Signal::failed};
            }
        }
        std::string reason = "HTTP status " + std::to_string(status);
        if (status == 429) {
            auto after = find_header(slot.headers.headers, "Retry-After");
            return Outcome{Outcome::throttled, reason, parse_retry_after(after.value_or("")),
                           detail::Signal::throttled};
        }
        bool retry = status >= 500 || status == 408;
        return Outcome{retry ? Outcome::retry : Outcome::fatal, reason, std::nullopt,
                       detail::Signal::failed};
    }

    // Frees the slot and finishes, retries or fails its job; returns 1 when the job is done.
    std::size_t settle(Slot& slot, const Outcome& outcome) {
        Job& job = *slot.job;
        Lane& lane = *job.lane;
        auto now = Clock::now();
        std::uint64_t written = slot.sink ? slot.sink->bytes_written() : 0;
        lane.limit.end(slot.ticket, outcome.signal, now);
        slot.job = nullptr;
        slot.sink.reset();
        free_.push_back(&slot);
        if (outcome.kind == Outcome::done) {
            ++progress_.files_done;
            completed_bytes_ += written;
            report_due_ = true;
            return 1;
        }
        if (outcome.signal == detail::Signal::refused &&
            (slot.ticket.running > 1 || lane.limit.running() > 0)) {
            // The host turned a further connection away while serving the others: the file
            // waits for a turn, and the attempt does not count against it.
            --job.attempts;
            lane.queue.push_front(&job);
            return 0;
        }
        if (outcome.size_violation)
            ++job.size_violations;
        if (outcome.kind == Outcome::fatal || job.attempts >= options_.max_attempts ||
            job.size_violations > 1) {
            fail(job, outcome.reason);
        }
        job.fresh_connection = outcome.signal == detail::Signal::timed_out;
        job.ready_at = now + backoff(job, outcome);
        if (job.ready_at <= now)
            lane.queue.push_back(&job);
        else
            delayed_.push_back(&job);
        return 0;
    }

    milliseconds backoff(const Job& job, const Outcome& outcome) {
        if (outcome.kind == Outcome::throttled && outcome.wait) {
            return std::min(*outcome.wait, options_.max_retry_after);
        }
        if (outcome.kind != Outcome::throttled && job.lane->limit.healthy())
            return milliseconds(0);  // one bad answer among good ones: try again at once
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
    const std::string ca_file_ = options_.ca_file.string();
    DownloadProgress progress_;
    std::size_t unfinished_ = 0;  // jobs queued, running or waiting to be retried
    std::uint64_t completed_bytes_ = 0;
    std::uint64_t last_reported_bytes_ = 0;
    bool report_due_ = false;
    Clock::time_point last_report_{};
    std::mt19937_64 random_{std::random_device{}()};
    detail::MultiHandle multi_;
    std::deque<Job> jobs_;  // a deque: jobs stay where they are as batches join
    std::list<std::vector<DownloadItem>> owned_;
    std::unordered_map<std::string, Lane*> by_host_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<Job*> delayed_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> free_;
    std::future<Batch> later_;  // valid until the later batch joined
    std::thread worker_;        // works it out
};

}  // namespace

void download_all(const std::vector<DownloadItem>& items, const DownloadOptions& options) {
    std::unordered_set<std::string> seen;
    Batch first = prepare(items, seen);
    if (options.on_progress)
        options.on_progress(first.progress);
    std::function<Batch()> later;
    if (options.more_items) {
        later = [more = options.more_items, seen = std::move(seen)]() mutable {
            Batch batch;
            batch.owned = more();
            Batch checked = prepare(batch.owned, seen);
            checked.owned = std::move(batch.owned);
            return checked;
        };
    }
    if (first.pending.empty() && !later)
        return;
    try {
        detail::curl();
    } catch (const TransportError& e) {
        std::string message = "Failed to download ";
        if (first.pending.empty()) {
            message += "files";
        } else {
            message += first.pending.front()->path.string();
            message += " from ";
            message += url_host(first.pending.front()->url);
        }
        message += ": ";
        message += e.what();
        throw DownloadError(message, e.what());
    }
    Downloader(std::move(first), options, std::move(later)).run();
}

}  // namespace norvane::net
