/*
 * Tests the window's log console, then the ConsoleQueue behind it on its own. A line passed to
 * log_to_console is not written at once: it shows up only after the event loop turns, so the tests
 * wait with wait_for_lines. The window cases cover the first line, read-only input, ordering with
 * two writer threads, the clear button and a sink that outlives its window. The queue cases cover
 * how lines are grouped into bounded blocks and how detach stops delivery.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <thread>

#include "test_window.h"
#include "ui/log_console.h"

namespace norvane::ui::testing {
namespace {

// The text ends with a line break after every line, so the expected strings below end in "\n".
QString console_text(NorvaneClientUI& w) {
    return w.txt_logs->toPlainText();
}

// Returns false if the count is not reached within 20000 ms. For example, the first line plus one
// appended line means lines = 2, which needs lineCount() >= 3.
bool wait_for_lines(NorvaneClientUI& w, int lines) {
    // toPlainText ends with a line break, so n lines give n + 1 lines in the view.
    return QTest::qWaitFor([&] { return w.txt_logs->lineCount() >= lines + 1; }, 20000);
}

class LogConsoleTest : public ::testing::Test {
  protected:
    // Signed out, so the window logs nothing of its own (a stored session would start the
    // version-list load, which logs).
    LogConsoleTest() {
        // The fixture constructor runs before each test body, so this is stored before any
        // TestWindow reads fake.
        fake.config["session_data"] = {{"username", ""}, {"uuid", ""}, {"token", ""}};
    }
    FakeServices fake;
};

TEST_F(LogConsoleTest, StartsWithItsFirstLineAndAppendsReadOnly) {
    TestWindow w(fake);
    EXPECT_EQ(console_text(w), "[NorvaneClient] Initialized logs...\n");
    w.log_to_console("[System] Logged out successfully.");
    EXPECT_EQ(console_text(w), "[NorvaneClient] Initialized logs...\n");  // not before the UI turn
    ASSERT_TRUE(wait_for_lines(w, 2));
    EXPECT_EQ(console_text(w),
              "[NorvaneClient] Initialized logs...\n[System] Logged out successfully.\n");
    // Typing, pasting and deleting change nothing.
    w.txt_logs->setFocus();
    // All keys go to the focused console. Because the text stays the same, no edit, Return or
    // Ctrl+V paste reaches the log.
    QTest::keyClicks(w.txt_logs, "typed");
    QTest::keyClick(w.txt_logs, Qt::Key_Backspace);
    QTest::keyClick(w.txt_logs, Qt::Key_Return);
    QTest::keyClick(w.txt_logs, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(console_text(w),
              "[NorvaneClient] Initialized logs...\n[System] Logged out successfully.\n");
}

TEST_F(LogConsoleTest, LinesFromTwoThreadsArriveWholeAndInOrder) {
    TestWindow w(fake);
    w.show();
    constexpr int kPerThread = 3000;
    const std::string payload(150, '.');  // long lines make torn writes visible
    // Both threads call log_to_console while the GUI thread is blocked in join, so every line
    // waits in the queue until wait_for_lines spins the loop.
    auto writer = [&](const char* tag) {
        for (int i = 0; i < kPerThread; ++i) {
            w.log_to_console(std::string(tag) + " " + std::to_string(i) + " " + payload);
        }
    };
    std::thread a(writer, "[A]");
    std::thread b(writer, "[B]");
    a.join();
    b.join();
    // 1 first line + 2 * 3000 writer lines = 6001 lines, so the view must reach 6002.
    ASSERT_TRUE(wait_for_lines(w, 1 + 2 * kPerThread));

    const QStringList lines = console_text(w).split('\n');
    // The split yields the first line, 6000 writer lines and the empty piece after the final
    // break: 6002 items.
    ASSERT_EQ(lines.size(), 1 + 2 * kPerThread + 1);
    EXPECT_EQ(lines.back(), "");
    int next_a = 0;
    int next_b = 0;
    // Index 0 is the console's first line and is skipped.
    for (int i = 1; i <= 2 * kPerThread; ++i) {
        const QStringList parts = lines[i].split(' ');
        ASSERT_EQ(parts.size(), 3) << lines[i].toStdString();
        ASSERT_EQ(parts[2].size(), 150);
        // A and B lines may interleave in any way, but each tag's numbers must run 0, 1, 2 and so
        // on. A torn or merged line fails the three-part count or the 150-character payload check.
        int& next = parts[0] == "[A]" ? next_a : next_b;
        ASSERT_EQ(parts[1].toInt(), next) << lines[i].toStdString();
        ++next;
    }
    EXPECT_EQ(next_a, kPerThread);
    EXPECT_EQ(next_b, kPerThread);
    // The view follows the end of the log.
    EXPECT_EQ(w.txt_logs->verticalScrollBar()->value(), w.txt_logs->verticalScrollBar()->maximum());
}

TEST_F(LogConsoleTest, ClearEmptiesTheConsoleAndTheNextLineIsTheFirst) {
    TestWindow w(fake);
    w.show();
    w.log_to_console("before");
    ASSERT_TRUE(wait_for_lines(w, 2));
    auto* clear = w.findChild<QPushButton*>("btn_clear_logs");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), "Clear Logs");
    QTest::mouseClick(clear, Qt::LeftButton);
    // Clearing takes effect at once, without waiting for the loop.
    EXPECT_EQ(console_text(w), "");
    // The clear removed the first line too, so this embedded break yields two lines and lineCount
    // 3.
    w.log_to_console("two\nlines");
    ASSERT_TRUE(wait_for_lines(w, 2));
    EXPECT_EQ(console_text(w), "two\nlines\n");
    EXPECT_EQ(w.txt_logs->lineCount(), 3);
}

TEST_F(LogConsoleTest, ASinkOutlivesTheWindow) {
    std::function<void(const std::string&)> sink;
    {
        TestWindow w(fake);
        // The sink is a std::function copied out of the window. Calling it after the window is
        // destroyed must drop the line.
        sink = w.log_sink();
        sink("while the window lives");
    }
    sink("after the window is gone");  // dropped, no crash
    QApplication::processEvents();
}

// The queue itself: lines queued between two turns of the loop become one append, a block
// never splits a line, and a line longer than a block is handed over whole.
TEST(ConsoleQueueTest, CoalescesWholeLinesIntoBoundedBlocks) {
    QObject context;
    std::vector<QString> blocks;
    auto queue =
        std::make_shared<ConsoleQueue>(&context, [&](const QString& b) { blocks.push_back(b); });
    // Ten characters over the block limit, so this line cannot fit in any block.
    const std::string huge(ConsoleQueue::kMaxBlockBytes + 10, 'h');
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = (i == 1000) ? huge : "line " + std::to_string(i);
        queue->push(line);
        expected += line + "\n";
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::size_t total = 0;
            for (const QString& b : blocks)
                total += static_cast<std::size_t>(b.size());
            // QString length is compared with std::string bytes. They match only because every
            // character here is ASCII.
            return total == expected.size();
        },
        5000));
    EXPECT_LE(blocks.size(), 4u);
    std::string joined;
    for (const QString& b : blocks) {
        EXPECT_TRUE(b.endsWith('\n'));
        // A block may pass the limit only if it is exactly the oversized line plus its break.
        EXPECT_TRUE(b.size() <= static_cast<qsizetype>(ConsoleQueue::kMaxBlockBytes) ||
                    b == QString::fromStdString(huge + "\n"));
        joined += b.toStdString();
    }
    EXPECT_EQ(joined, expected);
}

TEST(ConsoleQueueTest, NothingIsAppendedAfterDetach) {
    QObject context;
    int appends = 0;
    auto queue = std::make_shared<ConsoleQueue>(&context, [&](const QString&) { ++appends; });
    queue->push("queued before detach");
    // A line pushed before detach is not delivered either. The two processEvents calls give any
    // queued delivery its chance.
    queue->detach();
    queue->push("after detach");
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(appends, 0);
}

}  // namespace
}  // namespace norvane::ui::testing
