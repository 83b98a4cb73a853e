// The per-host transfer count, driven through rounds of transfers on a made-up clock: each
// round starts as many transfers as the limit allows, lets the round's time pass and ends
// them all with the signals a model host gives.
#include "net/adaptive_limit.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace norvane::net::detail {
namespace {

using namespace std::chrono_literals;
using Clock = AdaptiveLimit::Clock;

struct Host {
    // How long a round of `running` transfers takes.
    std::function<Clock::duration(int running)> round_time = [](int) { return 20ms; };
    // The signal of the i-th transfer of a round (0-based, in start order).
    std::function<Signal(int i)> signal = [](int) { return Signal::ok; };
};

struct Outcomes {
    int most_signals = 0;  // of non-ok signals in one round, after the first round
    int late_signals = 0;  // non-ok signals after the first round
};

Outcomes drive(AdaptiveLimit& limit, Clock::time_point& now, const Host& host, int rounds) {
    Outcomes run;
    for (int round = 0; round < rounds; ++round) {
        std::vector<AdaptiveLimit::Ticket> tags;
        while (limit.may_start())
            tags.push_back(limit.start());
        now += host.round_time(static_cast<int>(tags.size()));
        int signals = 0;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            Signal s = host.signal(static_cast<int>(i));
            if (s == Signal::ok)
                limit.received(10000);
            signals += s != Signal::ok;
            limit.end(tags[i], s, now);
        }
        limit.tick(now);
        if (round > 0) {
            run.late_signals += signals;
            run.most_signals = std::max(run.most_signals, signals);
        }
    }
    return run;
}

TEST(AdaptiveLimit, GrowsWhileThroughputRisesWithIt) {
    auto now = Clock::now();
    // Latency-bound: a round takes as long whatever the count, so more transfers pay.
    AdaptiveLimit latency_bound(16, 64, now);
    drive(latency_bound, now, Host{}, 40);
    EXPECT_EQ(latency_bound.limit(), 64);

    // Bandwidth-bound: a round takes as much longer as it has transfers. One doubling is
    // tried; it does not pay, so the count stays there.
    AdaptiveLimit bandwidth_bound(16, 64, now);
    Host saturated{.round_time = [](int running) { return running * 1250us; }};
    drive(bandwidth_bound, now, saturated, 40);
    EXPECT_EQ(bandwidth_bound.limit(), 32);

    // A start above the maximum is held to it; a fixed count never moves.
    AdaptiveLimit fixed(8, 4, now);
    drive(fixed, now, Host{}, 20);
    EXPECT_EQ(fixed.limit(), 4);
}

TEST(AdaptiveLimit, PushbackHalvesOnceAndTheCountSettlesBelowIt) {
    struct Case {
        const char* name;
        Signal beyond;  // what a transfer beyond the host's 8 gets
    };
    for (Case c : {Case{"429 beyond 8", Signal::throttled},
                   Case{"connections beyond 8 refused", Signal::refused}}) {
        SCOPED_TRACE(c.name);
        auto now = Clock::now();
        AdaptiveLimit limit(16, 64, now);
        Host host{.signal = [&](int i) { return i < 8 ? Signal::ok : c.beyond; }};
        drive(limit, now, host, 1);
        EXPECT_EQ(limit.limit(), 8);  // halved once for the 8 pushed back at once
        Outcomes run = drive(limit, now, host, 200);
        EXPECT_LE(run.late_signals, 3);  // probing past the host's count, a handful of times
        EXPECT_LE(run.most_signals, 1);
        EXPECT_GE(limit.limit(), 4);
        EXPECT_LE(limit.limit(), 8);
        // Settled: no further pushback.
        EXPECT_EQ(drive(limit, now, host, 100).late_signals, 0);
    }
}

TEST(AdaptiveLimit, OnlyABurstOfTimeOutsHalves) {
    auto now = Clock::now();
    // One time-out in a round of 32: held, not halved, and no growth past it either.
    AdaptiveLimit limit(32, 64, now);
    Host one{.signal = [](int i) { return i == 5 ? Signal::timed_out : Signal::ok; }};
    drive(limit, now, one, 20);
    EXPECT_EQ(limit.limit(), 32);

    // A quarter of a round timing out: halved.
    Host many{.signal = [](int i) { return i % 4 == 0 ? Signal::timed_out : Signal::ok; }};
    drive(limit, now, many, 1);
    EXPECT_EQ(limit.limit(), 16);
}

TEST(AdaptiveLimit, HealthFollowsTheShareOfFailures) {
    auto now = Clock::now();
    AdaptiveLimit limit(16, 16, now);
    // One failure in twenty (drops, 500s, wrong bytes): still healthy.
    Host noisy{
        .signal = [n = 0](int) mutable { return ++n % 20 == 0 ? Signal::failed : Signal::ok; }};
    drive(limit, now, noisy, 50);
    EXPECT_TRUE(limit.healthy());
    // 429s say nothing of health; a run of failures does.
    drive(limit, now, Host{.signal = [](int) { return Signal::throttled; }}, 1);
    EXPECT_TRUE(limit.healthy());
    drive(limit, now, Host{.signal = [](int) { return Signal::failed; }}, 1);
    EXPECT_FALSE(limit.healthy());
}

}  // namespace
}  // namespace norvane::net::detail
