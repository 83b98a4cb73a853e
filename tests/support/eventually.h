// Waiting for the event loop in Qt tests that run under GoogleTest: the loop runs in short
// slices until a condition holds, and the running test fails when it still does not hold at a
// generous deadline. Qt's own QTRY_ macros report through QTest, which a GoogleTest test never
// hears from: a wait of theirs that times out lets the test pass.
//
//   ASSERT_EVENTUALLY(list->isVisible());          // fails and ends the test on time-out
//   ASSERT_EVENTUALLY_EQ(button->text(), "Search"); // the same, naming the last value seen
//   if (!test::wait_until([&] { return done; }, "done")) return {};  // in helpers
#pragma once

#include <gtest/gtest.h>
#include <QString>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <type_traits>

namespace norvane::test {

// Long enough for a loaded machine and a sanitizer build; a wait whose condition holds ends
// as soon as it does.
inline constexpr std::chrono::milliseconds kWaitLimit{30000};

// A value as a failure message shows it: QStrings as their text, Qt's types as QTest prints
// them, the rest as GoogleTest does.
template <class T>
std::string shown_value(const T& value) {
    if constexpr (std::is_convertible_v<const T&, QString>) {
        return '"' + QString(value).toStdString() + '"';
    } else if constexpr (std::is_arithmetic_v<T>) {
        return ::testing::PrintToString(value);
    } else {
        std::unique_ptr<char[]> text(QTest::toString(value));
        return text ? std::string(text.get()) : ::testing::PrintToString(value);
    }
}

// Runs the event loop until `done()` holds or `limit` has passed. Fails with `what` when it
// never held.
template <class Done>
::testing::AssertionResult eventually(Done&& done, const char* what,
                                      std::chrono::milliseconds limit = kWaitLimit) {
    if (QTest::qWaitFor([&] { return static_cast<bool>(done()); },
                        static_cast<int>(limit.count()))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "Still false after " << limit.count() << " ms: " << what;
}

// Runs the event loop until `actual()` equals `expected` or `limit` has passed. Fails with
// the last value seen when it never did.
template <class Actual, class Expected>
::testing::AssertionResult eventually_equal(Actual&& actual, const Expected& expected,
                                            const char* actual_text, const char* expected_text,
                                            std::chrono::milliseconds limit = kWaitLimit) {
    if (QTest::qWaitFor([&] { return static_cast<bool>(actual() == expected); },
                        static_cast<int>(limit.count()))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "Still " << actual_text << " != " << expected_text << " after " << limit.count()
           << " ms\n  last value: " << shown_value(actual())
           << "\n    expected: " << shown_value(expected);
}

// For helpers that cannot end the test with ASSERT_: the running test fails on time-out, and
// the result says whether the condition held.
template <class Done>
bool wait_until(Done&& done, const char* what, std::chrono::milliseconds limit = kWaitLimit) {
    const ::testing::AssertionResult held = eventually(std::forward<Done>(done), what, limit);
    if (!held) {
        ADD_FAILURE() << held.message();
    }
    return static_cast<bool>(held);
}

}  // namespace norvane::test

// Waits for the condition; on time-out the test fails and ends (as ASSERT_TRUE does).
#define ASSERT_EVENTUALLY(condition)                                                       \
    switch (0)                                                                             \
    case 0:                                                                                \
    default:                                                                               \
        if (const ::testing::AssertionResult norvane_waited = ::norvane::test::eventually( \
                [&] { return static_cast<bool>(condition); }, #condition)) {               \
        } else                                                                             \
            FAIL() << norvane_waited.message()

// Waits until actual == expected; on time-out the test fails and ends, naming the last value.
#define ASSERT_EVENTUALLY_EQ(actual, expected)                                                   \
    switch (0)                                                                                   \
    case 0:                                                                                      \
    default:                                                                                     \
        if (const ::testing::AssertionResult norvane_waited = ::norvane::test::eventually_equal( \
                [&] { return (actual); }, (expected), #actual, #expected)) {                     \
        } else                                                                                   \
            FAIL() << norvane_waited.message()
