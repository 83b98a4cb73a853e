/*
 * Checks the modal message dialogs that TestWindow opens: where they sit over the main window,
 * their fixed size, the message label and button inside them, how over-long text is shortened and
 * logged, what accessibility tools read, and how stacked dialogs block the window. Each test opens
 * a dialog through a window method, then finds it as the application's active modal widget and
 * looks up its children by object name. The fixture builds and shows a fresh window over
 * FakeServices for every test, and deletes any dialog still open before destroying that window.
 * Deletion and logging are awaited with ASSERT_EVENTUALLY rather than checked right after the
 * call.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>

#include "support/eventually.h"
#include "test_window.h"

namespace norvane::ui::testing {
namespace {

class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<TestWindow>(fake);
        // The dialog is expected centred on this rectangle: its centre is 101 + 1051 / 2 = 626
        // across and 57 + 651 / 2 = 382 down, the halves taken with integer division.
        window->setGeometry(101, 57, 1051, 651);  // odd sizes: halves are rounded down
        window->show();
    }
    void TearDown() override {
        // Removes dialogs a test left open, so that a modal one cannot stay the active modal
        // widget for the next test; the dialogs go first and the window they are parented to goes
        // after.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) != nullptr) {
                delete w;
            }
        }
        window.reset();
    }

    QDialog* newest_dialog() const {
        // The top of the modal stack, so with several dialogs open this is the last one shown;
        // null when no modal widget is open or it is not a QDialog.
        return qobject_cast<QDialog*>(QApplication::activeModalWidget());
    }

    FakeServices fake;
    std::unique_ptr<TestWindow> window;
};

struct DialogCase {
    bool error;
    int height;
    int label_top;
    QString button;
    QString button_fill;
    QString button_hover;
};

TEST_F(DialogsTest, DialogsHaveTheirSizePlaceTextsAndColours) {
    const std::vector<DialogCase> cases{
        {true, 170, 20, "Dismiss", "#2b2b36", "#3d3d4e"},
        {false, 150, 25, "OK", "#ff4500", "#ff6a00"},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        if (c.error) {
            window->show_error_dialog("Login Error", "Username cannot be empty!");
        } else {
            window->show_info_dialog("Saved", "Settings saved.");
        }
        QDialog* dialog = newest_dialog();
        ASSERT_NE(dialog, nullptr);  // returned at once with the dialog open and modal
        EXPECT_EQ(dialog->windowTitle(), c.error ? "Login Error" : "Saved");
        EXPECT_EQ(dialog->parentWidget(), window.get());
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());  // not resizable
        // With a 380-wide dialog the left edge is 626 - 190 = 436; the error dialog (height 170)
        // gets top 382 - 85 = 297 and the info dialog (height 150) gets 382 - 75 = 307.
        EXPECT_EQ(dialog->geometry(),
                  QRect(101 + 525 - 190, 57 + 325 - c.height / 2, 380, c.height));

        auto* label = dialog->findChild<WrapLabel*>("lbl_message");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.error ? "Username cannot be empty!" : "Settings saved.");
        EXPECT_EQ(label->font().pixelSize(), 12);
        EXPECT_EQ(
            label->palette().color(QPalette::WindowText),
            c.error ? QColor("#d63031") : QApplication::palette().color(QPalette::WindowText));
        // The message starts 20 pixels down in the error dialog and 25 in the info dialog; the
        // same gap is expected again under the label.
        EXPECT_EQ(label->mapTo(dialog, QPoint(0, 0)).y(), c.label_top);

        auto* button = dialog->findChild<Button*>("btn_dismiss");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), c.button);
        EXPECT_EQ(button->fill(), c.button_fill);
        EXPECT_EQ(button->hover(), c.button_hover);
        // The button sits right below the message.
        EXPECT_EQ(button->mapTo(dialog, QPoint(0, 0)).y(),
                  c.label_top + label->height() + c.label_top);

        // QPointer turns null once the dialog object is destroyed, so the wait below passes only
        // if the click deletes the dialog, not just hides it.
        QPointer<QDialog> guard(dialog);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EVENTUALLY(guard.isNull());
    }
}

TEST_F(DialogsTest, LongAndMultiLineMessagesWrapInsideAFixedDialog) {
    // A single 120-character word with no spaces, which must still fit within the label's width.
    const QString long_word(120, 'x');
    // Each message with the fewest wrapped lines it must show: an explicit newline gives two, and
    // the long word or the forty repeated words need at least three.
    const std::vector<std::pair<QString, int>> cases{
        {"first line\nsecond line", 2},
        {"Microsoft OAuth exchange failed: 400 - " + long_word, 3},
        {QString("word ").repeated(40).trimmed(), 3},
    };
    for (const auto& [message, min_lines] : cases) {
        SCOPED_TRACE(message.toStdString());
        window->show_error_dialog("Authentication Failed", message);
        QDialog* dialog = newest_dialog();
        ASSERT_NE(dialog, nullptr);
        auto* label = dialog->findChild<WrapLabel*>("lbl_message");
        EXPECT_GE(label->line_count(), min_lines);
        EXPECT_LE(label->width(), 340);
        // The error dialog keeps 380 by 170 however much text it holds; the label wraps instead of
        // growing the dialog.
        EXPECT_EQ(dialog->size(), QSize(380, 170));
        dialog->close();
    }
}

// A message taller than its dialog: digests are cut to their first 12 digits, and when that is
// not enough the text is cut at the end with a note; the whole message goes to the console
// (unless it is a launch error, whose LAUNCH ERROR line holds it already).
TEST_F(DialogsTest, MessagesTooLongForTheDialogAreShortenedAndLoggedWhole) {
    // Two 128-character hex strings, each a 16-character pattern repeated eight times, long enough
    // to push the message past the dialog.
    const QString digest_a = QString("0123456789abcdef").repeated(8);
    const QString digest_b = QString("fedcba9876543210").repeated(8);
    const QString mismatch = "Digest mismatch for mods/sodium-fabric-0.5.3.jar: expected " +
                             digest_a + ", got " + digest_b;
    // A 42-character sentence repeated 30 times, 1260 characters in all; the expected start runs
    // into the second sentence, so more than one sentence is shown before the cut.
    const QString essay = QString("The launcher could not do what was asked. ").repeated(30);
    struct Case {
        const char* name;
        QString message;
        bool launch_failed;
        QString shown_start;  // what the shown text starts with
        bool elided;
        bool logged;
    };
    const std::vector<Case> cases{
        {"digests", mismatch, false,
         "Digest mismatch for mods/sodium-fabric-0.5.3.jar: expected "
         "0123456789ab\u2026, got fedcba987654\u2026",
         false, true},
        {"long text", essay, false, "The launcher could not do what was asked. The", true, true},
        {"launch error", mismatch, true, "Digest mismatch", false, false},
        {"a huge text", QString(200000, 'x'), false, "xxxxxxxxxx", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Logs are cleared per case so that each containment check sees only the line this case
        // wrote.
        window->clear_logs();
        if (c.launch_failed) {
            window->show_launch_failed_dialog(c.message.toStdString());
        } else {
            window->show_error_dialog("Download Failed", c.message);
        }
        QDialog* dialog = newest_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->size(), QSize(380, 170));
        auto* label = dialog->findChild<WrapLabel*>("lbl_message");
        const QString shown = label->text();
        EXPECT_TRUE(shown.startsWith(c.shown_start)) << shown.toStdString();
        EXPECT_LT(shown.size(), c.message.size());
        // The note after the ellipsis appears only when cutting the digests was not enough; the
        // digest case shortens the text without it.
        EXPECT_EQ(shown.endsWith("\u2026 (the launch logs hold the whole message)"), c.elided)
            << shown.toStdString();
        // It fits: the button keeps its place in the fixed dialog.
        auto* button = dialog->findChild<Button*>("btn_dismiss");
        // The button's bottom plus a 15-pixel margin must stay within the fixed 170-pixel height.
        EXPECT_LE(button->mapTo(dialog, QPoint(0, 0)).y() + button->height() + 15, 170);
        const QString whole = "[System Error] Download Failed: " + c.message;
        if (c.logged) {
            ASSERT_EVENTUALLY(window->txt_logs->toPlainText().contains(whole));
        }
        dialog->close();
    }
    // A zero wait lets queued events run, so any log line posted after the dialog opened has
    // arrived before the log is read.
    QTest::qWait(0);
    EXPECT_FALSE(window->txt_logs->toPlainText().contains("Launch Failed"));

    // A message that fits is shown as it is and logged nowhere.
    window->clear_logs();
    // This 39-character message fits, so it is shown unchanged and nothing is written to the
    // console.
    window->show_error_dialog("Download Failed", "Checksum mismatch: 0123456789abcdef0123");
    EXPECT_EQ(newest_dialog()->findChild<WrapLabel*>("lbl_message")->text(),
              "Checksum mismatch: 0123456789abcdef0123");
    // Queued events are run first so that an empty log means nothing was posted, not that it had
    // not arrived yet.
    QTest::qWait(0);
    EXPECT_EQ(window->txt_logs->toPlainText(), "");
}

// Screen readers read a dialog's message as they read a label: from the message's own
// accessible text, and as the dialog's description.
TEST_F(DialogsTest, AccessibilityToolsReadTheMessage) {
    const QString message =
        "Failed to download version package:\nServer returned HTTP status code 503";
    window->show_error_dialog("Installation Failed", message);
    QDialog* dialog = newest_dialog();
    ASSERT_NE(dialog, nullptr);
    QAccessibleInterface* text =
        QAccessible::queryAccessibleInterface(dialog->findChild<WrapLabel*>("lbl_message"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->role(), QAccessible::StaticText);
    // The accessible name is the full message, newline included, not the wrapped or shortened
    // form.
    EXPECT_EQ(text->text(QAccessible::Name), message);
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(dialog);
    ASSERT_NE(box, nullptr);
    // The dialog's name comes from its window title and its description repeats the message.
    EXPECT_EQ(box->text(QAccessible::Name), "Installation Failed");
    EXPECT_EQ(box->text(QAccessible::Description), message);
}

TEST_F(DialogsTest, NewestDialogHoldsTheInputAndTheWindowIsBlocked) {
    window->show_error_dialog("First", "one");
    QDialog* first = newest_dialog();
    window->show_info_dialog("Second", "two");
    QDialog* second = newest_dialog();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->windowTitle(), "Second");
    // Opening a second dialog leaves the first one shown underneath it.
    EXPECT_TRUE(first->isVisible());

    // The main window receives no input while a dialog is open. The click goes through the
    // window system, where modality applies.
    const QPoint mods = window->btn_nav_mods->mapTo(window.get(), QPoint(20, 20));
    // Sending the click to the QWindow rather than straight to the button lets the application's
    // modal blocking drop it; mods_refreshes counting zero shows the button never got it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, mods);
    EXPECT_EQ(window->mods_refreshes, 0);
    second->close();
    first->close();
    // Closing may finish later in the event loop, so the test waits until no modal widget remains
    // before clicking again.
    ASSERT_EVENTUALLY(QApplication::activeModalWidget() == nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, mods);
    EXPECT_EQ(window->mods_refreshes, 1);
}

}  // namespace
}  // namespace norvane::ui::testing
