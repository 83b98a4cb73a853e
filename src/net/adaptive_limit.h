// Internal to the net module: how many transfers one host gets at once.
//
// The limit starts at the configured count. While nothing says the host is overloaded, it
// doubles after each measuring window (about two rounds of transfers) whose throughput rose
// with it, up to the maximum. A 429, or a connection the host refused while others were
// serving, halves it at once, as does a burst of time-outs (a quarter of the latest ends);
// transfers started before that cannot halve it again. Afterwards it grows by one a window
// while throughput holds, and stays below the count of transfers at which the host last pushed
// back.
#pragma once

#include <chrono>
#include <cstdint>

namespace norvane::net::detail {

// How a transfer ended, as far as the host's load is concerned.
enum class Signal {
    ok,         // the file arrived
    failed,     // an error the host's load does not explain (5xx, wrong bytes, a drop)
    throttled,  // 429
    refused,    // the connection was refused or reset before any answer
    timed_out,  // connect time-out, stall, too slow
};

class AdaptiveLimit {
  public:
    using Clock = std::chrono::steady_clock;

    // start and maximum are clamped to at least 1, start to at most maximum.
    AdaptiveLimit(int start, int maximum, Clock::time_point now);

    int limit() const { return limit_; }
    int running() const { return running_; }
    bool may_start() const { return running_ < limit_; }

    // What end() needs to know of a transfer's start.
    struct Ticket {
        std::uint64_t epoch = 0;  // shrinks before it
        int running = 0;          // transfers running with it, itself included
    };

    Ticket start();
    // Body bytes arrived for some transfer.
    void received(std::uint64_t bytes) { window_.bytes += bytes; }
    void end(const Ticket& ticket, Signal signal, Clock::time_point now);
    // Closes a window that has run long enough even when few transfers end (big files).
    void tick(Clock::time_point now);

    // Whether failures are rare among the host's recent answers, so that a failed file is
    // worth trying again at once rather than after a back-off.
    bool healthy() const { return failure_average_ < kUnhealthy; }

  private:
    struct Window {
        Clock::time_point start{};
        int ended = 0;
        int done = 0;
        std::uint64_t bytes = 0;
        bool pushback = false;   // a 429, refusal or time-out was seen
        bool saturated = false;  // the limit was reached at some start
    };

    static constexpr double kUnhealthy = 0.25;
    static constexpr std::chrono::milliseconds kShortestWindow{50};
    static constexpr std::chrono::milliseconds kLongestWindow{1000};

    // Whether the latest ends hold a burst of time-outs.
    bool timeout_burst() const;
    void shrink(int pushed_back_at, Clock::time_point now);
    void close_window(Clock::time_point now);
    void open_window(Clock::time_point now);

    int limit_;
    int maximum_;
    int ceiling_;  // the limit stays below it; maximum + 1 until the host pushed back
    int running_ = 0;
    std::uint64_t epoch_ = 0;  // shrinks so far
    Window window_;
    bool measuring_ = false;  // a transfer has ended
    int window_limit_ = 0;    // the limit the window measures
    // Throughput at the limit before the last growth, which the grown limit must beat.
    struct Baseline {
        int limit = 0;
        double files_rate = 0;
        double bytes_rate = 0;
    };
    Baseline baseline_;
    bool have_baseline_ = false;
    double failure_average_ = 0;  // moving average of failed ends (1) against good ones (0)
    // The latest ends since the last shrink, newest in bit 0: 1 for a time-out.
    std::uint64_t recent_timeouts_ = 0;
    int recent_ends_ = 0;
};

}  // namespace norvane::net::detail
