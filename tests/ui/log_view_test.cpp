#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "ui/log_view.h"

namespace norvane::ui::testing {
namespace {

// Text much longer than one storage chunk, appended in pieces that cut lines at odd places,
// comes back whole and in order, line by line and as a whole.
TEST(LogViewTest, KeepsEveryLineAcrossStorageChunks) {
    LogView view;
    QString expected;
    for (int i = 0; i < 20000; ++i) {
        // Lengths vary, and every 997th line is long, so lines end on no regular boundary.
        expected += QString("line %1 ").arg(i) + QString(i % 997 == 0 ? 5000 : i % 37, 'x') + '\n';
    }
    expected += "open last line";
    for (qsizetype at = 0, piece = 1; at < expected.size();
         at += piece, piece = piece * 7 % 65521) {
        view.append(expected.mid(at, piece));
    }
    EXPECT_EQ(view.toPlainText(), expected);
    const QStringList lines = expected.split('\n');
    ASSERT_EQ(view.lineCount(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(view.line(i), lines[i]) << "line " << i;
    }
    view.clear();
    EXPECT_EQ(view.toPlainText(), "");
    EXPECT_EQ(view.lineCount(), 1);
}

class LogViewShownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.resize(300, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The middle of the n-th row counted up from the bottom of the view (0: the last row).
    QPoint row_from_bottom(int n, int x) const {
        const int row = view.fontMetrics().height();
        return {x, view.viewport()->height() - 4 - row * n - row / 2};
    }

    LogView view;
};

// At the end of a long log the last lines sit at the bottom of the view; a drag across
// them selects them, Ctrl+C copies them, and a triple click takes one line whole even when
// it wraps over several rows.
TEST_F(LogViewShownTest, FollowsTheEndAndCopiesWhatTheMouseSelects) {
    for (int i = 0; i < 100; ++i) {
        view.append(QString("line %1\n").arg(i));
    }
    view.scrollToEnd();
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 80);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Row 0 is the empty line after the last break, row 1 "line 99", row 2 "line 98".
    QWidget* vp = view.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, row_from_bottom(2, 2));
    QTest::mouseMove(vp, row_from_bottom(1, 290));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, row_from_bottom(1, 290));
    EXPECT_EQ(view.selectedText(), "line 98\nline 99");
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "line 98\nline 99");

    // A line four times as wide as the view wraps; at the end of the log its last row sits
    // just above the empty last line.
    const QString wide(4 * 300 / std::max(1, view.fontMetrics().horizontalAdvance('w')), 'w');
    view.append("at java.base/" + wide + "\n");
    view.scrollToEnd();
    QTest::mouseDClick(vp, Qt::LeftButton, {}, row_from_bottom(1, 20));
    QTest::mouseClick(vp, Qt::LeftButton, {}, row_from_bottom(1, 20));
    EXPECT_EQ(view.selectedText(), "at java.base/" + wide + "\n");

    view.selectAll();
    EXPECT_EQ(view.selectedText(), view.toPlainText());
}

// The view paints its own text, so it tells accessibility tools what is in sight: read-only
// text whose value is the lines in view, and which follows the scrolling.
TEST_F(LogViewShownTest, AccessibilityToolsReadTheLinesInView) {
    view.setAccessibleName("Launch logs");
    for (int i = 0; i < 100; ++i) {
        view.append(QString("line %1\n").arg(i));
    }
    view.scrollToEnd();
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(QAccessible::Name), "Launch logs");
    EXPECT_TRUE(text->state().readOnly);
    const QStringList at_end = text->text(QAccessible::Value).split('\n');
    ASSERT_GE(at_end.size(), 5);
    EXPECT_EQ(at_end.back(), "");  // the empty line after the last break
    EXPECT_EQ(at_end[at_end.size() - 2], "line 99");
    EXPECT_FALSE(at_end.contains("line 0"));
    EXPECT_LT(at_end.size(), 40) << "only what is in view";

    view.verticalScrollBar()->setValue(0);
    const QStringList at_top = text->text(QAccessible::Value).split('\n');
    EXPECT_EQ(at_top.front(), "line 0");
    EXPECT_FALSE(at_top.contains("line 99"));
}

}  // namespace
}  // namespace norvane::ui::testing
