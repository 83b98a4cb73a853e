#include <gtest/gtest.h>
#include <QApplication>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "ui/ui_thread.h"

namespace norvane::ui {
namespace {

int g_argc = 1;
char g_name[] = "test_ui_thread";
char* g_argv[] = {g_name, nullptr};

std::unique_ptr<QApplication> make_app() {
    return std::make_unique<QApplication>(g_argc, g_argv);
}

TEST(PostToUiTest, ClosuresRunOnTheUiThreadInPostingOrderAcrossThreads) {
    auto app = make_app();
    // Each closure takes its ticket when posted, under the same lock as the post itself, so
    // the tickets give the global posting order.
    std::mutex post_lock;
    int next_ticket = 0;
    std::vector<int> ran;
    std::atomic<bool> off_thread{false};
    const auto ui_thread = std::this_thread::get_id();
    auto poster = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::lock_guard lock(post_lock);
            const int ticket = next_ticket++;
            post_to_ui([&, ticket] {
                if (std::this_thread::get_id() != ui_thread)
                    off_thread = true;
                ran.push_back(ticket);
            });
        }
    };
    std::thread a(poster, 2000);
    std::thread b(poster, 2000);
    poster(500);  // the UI thread posts too
    a.join();
    b.join();
    ASSERT_EVENTUALLY(ran.size() == 4500);
    EXPECT_FALSE(off_thread);
    for (int i = 0; i < 4500; ++i) {
        ASSERT_EQ(ran[static_cast<std::size_t>(i)], i);
    }
}

// A closure for a context takes its place in the one posting order, from any thread, and is
// dropped when the context is destroyed before it runs.
TEST(PostToUiTest, AClosureWithAGoneContextIsDropped) {
    auto app = make_app();
    QObject live;
    auto dead = std::make_unique<QObject>();
    std::vector<std::string> ran;
    std::thread worker([&] {
        post_to_ui([&] { ran.push_back("first"); });
        post_to_ui(&live, [&] { ran.push_back("live"); });
        post_to_ui(dead.get(), [&] { ran.push_back("dead"); });
        post_to_ui([&] { ran.push_back("last"); });
    });
    worker.join();
    post_to_ui(&live, [&] { ran.push_back("live from the UI thread"); });
    dead.reset();
    ASSERT_EVENTUALLY(ran.size() == 4);
    QApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "live", "last", "live from the UI thread"}));
}

TEST(PostToUiTest, AThrowingClosureDoesNotStopTheLoop) {
    auto app = make_app();
    bool after = false;
    QObject context;
    post_to_ui([] { throw std::runtime_error("handler failed"); });
    post_to_ui(&context, [] { throw std::runtime_error("context handler failed"); });
    post_to_ui([&] { after = true; });
    ::testing::internal::CaptureStderr();
    const ::testing::AssertionResult ran = test::eventually([&] { return after; }, "after");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_NE(err.find("Exception in a posted UI task: handler failed"), std::string::npos);
    EXPECT_NE(err.find("Exception in a posted UI task: context handler failed"), std::string::npos);
}

// Workers keep posting while the application quits and is destroyed, and after it is gone:
// nothing runs on a dead loop and nothing crashes (the sanitizer build checks the memory).
TEST(PostToUiTest, PostingWhileAndAfterTheApplicationEndsIsHarmless) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::vector<std::thread> workers;
    {
        auto app = make_app();
        for (int t = 0; t < 2; ++t) {
            workers.emplace_back([&, counter] {
                while (!stop) {
                    post_to_ui([counter] { ++*counter; });
                    ++posted;
                }
            });
        }
        ASSERT_EVENTUALLY(counter->load() > 100);
        QTimer::singleShot(0, app.get(), [] { QCoreApplication::quit(); });
        QApplication::exec();
    }  // destroyed while the workers post
    const int ran_at_end = counter->load();
    const int posted_at_end = posted.load();
    ASSERT_EVENTUALLY(posted.load() > posted_at_end + 1000);
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(counter->load(), ran_at_end);

    // A new application gets a working loop again.
    auto app = make_app();
    bool ran = false;
    post_to_ui([&] { ran = true; });
    ASSERT_EVENTUALLY(ran);
}

// A worker counts until it has ended, its captures and its thread-local objects (a library's
// per-thread state) included; one that throws ends too.
TEST(StartWorkerTest, WorkersAreWaitedForUntilTheyEnd) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watched = capture;
    static std::atomic<bool> thread_state_gone{false};
    struct ThreadState {
        ~ThreadState() { thread_state_gone = true; }
    };
    start_worker([released, capture = std::move(capture)] {
        thread_local ThreadState state;
        (void)state;
        released.wait();
    });
    start_worker([released] {
        released.wait();
        throw std::runtime_error("worker failed");
    });
    EXPECT_FALSE(wait_for_workers(std::chrono::milliseconds(0)));
    release.set_value();
    EXPECT_TRUE(wait_for_workers(std::chrono::minutes(1)));
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(thread_state_gone);
}

}  // namespace
}  // namespace norvane::ui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return RUN_ALL_TESTS();
}
