#include "net/adaptive_limit.h"

#include <algorithm>
#include <bit>

namespace norvane::net::detail {
namespace {

// Weight of the newest end in the moving average of failures.
constexpr double kAverageWeight = 0.1;
// A grown limit counts as paying off when throughput rose by at least this share of the
// growth (a quarter of it: doubling must bring 25 % more).
constexpr double kPayoff = 0.25;

}  // namespace

AdaptiveLimit::AdaptiveLimit(int start, int maximum, Clock::time_point now)
    : maximum_(std::max(1, maximum)) {
    limit_ = std::clamp(start, 1, maximum_);
    ceiling_ = maximum_ + 1;
    open_window(now);
}

AdaptiveLimit::Ticket AdaptiveLimit::start() {
    ++running_;
    if (running_ >= limit_)
        window_.saturated = true;
    return Ticket{epoch_, running_};
}

void AdaptiveLimit::end(const Ticket& ticket, Signal signal, Clock::time_point now) {
    // Transfers that ran with this one, at its start or at its end: the level a pushback
    // answered.
    int level = std::max(ticket.running, running_);
    running_ = std::max(0, running_ - 1);
    if (signal != Signal::throttled) {
        double failed = signal == Signal::ok ? 0.0 : 1.0;
        failure_average_ += (failed - failure_average_) * kAverageWeight;
    }
    if (measuring_) {
        ++window_.ended;
        if (signal == Signal::ok)
            ++window_.done;
    } else {
        // Measuring starts with the first end: until then the window would hold only the
        // wait for the first answers.
        measuring_ = true;
        open_window(now);
    }
    bool current = ticket.epoch == epoch_;
    if (current) {
        recent_timeouts_ = (recent_timeouts_ << 1) | (signal == Signal::timed_out ? 1u : 0u);
        recent_ends_ = std::min(recent_ends_ + 1, 64);
    }
    bool pushed_back = false;
    switch (signal) {
        case Signal::throttled:
        case Signal::refused:
            window_.pushback = true;
            pushed_back = current;
            break;
        case Signal::timed_out:
            window_.pushback = true;
            pushed_back = current && timeout_burst();
            break;
        case Signal::ok:
        case Signal::failed:
            break;
    }
    if (pushed_back)
        shrink(level, now);
    else if (window_.ended >= 2 * window_limit_ && now - window_.start >= kShortestWindow)
        close_window(now);
}

bool AdaptiveLimit::timeout_burst() const {
    int span = std::min({recent_ends_, std::max(limit_, 8), 64});
    std::uint64_t mask = span >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1;
    int timeouts = std::popcount(recent_timeouts_ & mask);
    return timeouts >= 2 && timeouts * 4 >= span;
}

void AdaptiveLimit::shrink(int pushed_back_at, Clock::time_point now) {
    ceiling_ = std::min(ceiling_, pushed_back_at);
    limit_ = std::max(1, limit_ / 2);
    ++epoch_;
    recent_timeouts_ = 0;
    recent_ends_ = 0;
    have_baseline_ = false;
    open_window(now);
}

void AdaptiveLimit::tick(Clock::time_point now) {
    if (!measuring_ || now - window_.start < kLongestWindow)
        return;
    if (window_.ended == 0 && window_.bytes == 0)
        open_window(now);  // nothing to measure
    else
        close_window(now);
}

void AdaptiveLimit::close_window(Clock::time_point now) {
    double seconds = std::chrono::duration<double>(now - window_.start).count();
    double files_rate = window_.done / seconds;
    double bytes_rate = static_cast<double>(window_.bytes) / seconds;
    bool grow = false;
    if (!window_.pushback && window_.saturated) {
        if (!have_baseline_ || window_limit_ <= baseline_.limit) {
            grow = true;  // nothing to compare with: try more
        } else {
            double required = 1 + kPayoff * (window_limit_ - baseline_.limit) /
                                      static_cast<double>(baseline_.limit);
            grow = files_rate >= baseline_.files_rate * required ||
                   bytes_rate >= baseline_.bytes_rate * required;
        }
    }
    if (grow) {
        baseline_ = {window_limit_, files_rate, bytes_rate};
        have_baseline_ = true;
        int next = epoch_ == 0 ? limit_ * 2 : limit_ + 1;
        limit_ = std::max(limit_, std::min({next, maximum_, ceiling_ - 1}));
    }
    open_window(now);
}

void AdaptiveLimit::open_window(Clock::time_point now) {
    window_ = Window{};
    window_.start = now;
    window_.saturated = running_ >= limit_;
    window_limit_ = limit_;
}

}  // namespace norvane::net::detail
