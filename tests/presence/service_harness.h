// Drives a PresenceService without waiting through its 3 s and 30 s pauses: the loop's
// waits block until the test lets one cycle run, and its messages and clock are the test's.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "presence/presence_service.h"

namespace norvane::presence::testing {

class SteppedWait {
public:
    LoopWait function() {
        return [this](std::stop_token stop, std::chrono::milliseconds duration) {
            return wait(std::move(stop), duration);
        };
    }

    // Ends the loop's current wait and returns once the loop is waiting again, i.e. after
    // exactly one cycle has run.
    void run_cycle() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kGuard, [&] { return waits_ > released_; }))
            << "the loop never reached its wait";
        ++released_;
        changed_.notify_all();
        ASSERT_TRUE(changed_.wait_for(lock, kGuard, [&] { return waits_ > released_; }))
            << "the loop cycle did not finish";
    }

    // The durations the loop asked to wait, in order.
    std::vector<std::chrono::milliseconds> requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    static constexpr auto kGuard = std::chrono::seconds(20);

    bool wait(std::stop_token stop, std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        requested_.push_back(duration);
        const int mine = ++waits_;
        changed_.notify_all();
        return changed_.wait(lock, stop, [&] { return released_ >= mine; });
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    int waits_ = 0;
    int released_ = 0;
    std::vector<std::chrono::milliseconds> requested_;
};

// The message lines a service printed.
class Lines {
public:
    LineSink sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        };
    }
    // The lines printed since the last call.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(lines_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline constexpr const char* kTestApplicationId = "424242424242";

// Parts for a service under test; the client comes from `make_client`.
inline PresenceParts test_parts(ClientFactory make_client, SteppedWait& steps, Lines& lines,
                                std::atomic<std::int64_t>& clock) {
    PresenceParts parts;
    parts.application_id = kTestApplicationId;
    parts.make_client = std::move(make_client);
    parts.print = lines.sink();
    parts.now = [&clock] { return clock.load(); };
    parts.wait = steps.function();
    return parts;
}

}  // namespace norvane::presence::testing
