// The shared message dialogs: small, modal, centred over the main window, one button. A
// message too long for its dialog is shortened to fit, and then logged whole to the console.
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

constexpr int kDialogWidth = 380;
constexpr int kWrapWidth = 340;
constexpr int kButtonHeight = 28;
constexpr int kButtonBottom = 15;
// The wider dialog that shows a message and lines of text below it.
constexpr int kDetailsWidth = 600;
constexpr int kDetailsHeight = 420;
constexpr int kDetailsWrapWidth = 560;
constexpr int kDetailsMessageLines = 4;
constexpr const char* kElidedEnd = "\u2026 (the launch logs hold the whole message)";

// The look of one kind of dialog. height is the whole dialog's height in pixels, and the details
// view replaces it with kDetailsHeight. pad_x and pad_y are the margins around the message.
struct DialogLook {
    int height;
    QString text_color;  // empty: the theme's text colour
    int pad_x;
    int pad_y;
    QString button_text;
    QString button_fill;
    QString button_hover;
};

// Wraps child in a new holder whose row has equal stretch on both sides, so child keeps its own
// width and sits in the middle. The margins pad it. The holder is parented to parent, so Qt
// deletes it along with the dialog.
QWidget* centred(QWidget* parent, QWidget* child, int left, int top, int right, int bottom) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(left, top, right, bottom);
    row->addStretch(1);
    row->addWidget(child);
    row->addStretch(1);
    return holder;
}

// Sets the text as a side effect. After a false result the label still shows the rejected text,
// which is why set_fitting_text sets its final choice again at the end.
bool fits(WrapLabel& label, const QString& text, int height) {
    label.set_text(text);
    return label.sizeHint().height() <= height;
}

// Runs of 16 or more hexadecimal digits (digests, long ids) cut to their first 12 digits.
QString with_short_digests(const QString& text) {
    // Compiled once and shared by every call. For example, "id 0123456789abcdef0123" has a
    // 20-digit run, which is cut to "0123456789ab" plus an ellipsis. Decimal numbers of 16 or more
    // digits match too.
    static const QRegularExpression digest("[0-9a-fA-F]{16,}");
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& m : digest.globalMatch(text)) {
        out += text.mid(from, m.capturedStart() - from);
        out += m.captured().left(12) + QString::fromUtf8("\u2026");
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

// Sets the label to the message, shortened where the whole of it would be taller than
// `height`: first its digests, then, when that is not enough, the longest beginning that fits,
// with a note that the launch logs hold the whole message. True when the message was
// shortened.
bool set_fitting_text(WrapLabel& label, const QString& message, int height) {
    // Longer texts are never laid out whole: no dialog holds a tenth of this.
    constexpr qsizetype kMostShown = 4000;
    // The message fits whole, so it returns false and the caller does not log it.
    if (message.size() <= kMostShown && fits(label, message, height)) {
        return false;
    }
    const QString short_digests = with_short_digests(message);
    if (short_digests.size() <= kMostShown && fits(label, short_digests, height)) {
        return true;
    }
    const QString end = QString::fromUtf8(kElidedEnd);
    qsizetype low = 0;
    // This is a binary search for the longest prefix length in 0..high whose text plus the note
    // still fits. mid rounds up so that low = mid always moves forward: with low 4 and high 5, mid
    // is 5. If not even an empty prefix fits, low ends at 0 and only the note is shown. For 4000
    // characters this takes about 12 layouts.
    qsizetype high = std::min(short_digests.size(), kMostShown);
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        // trimmed drops the whitespace left at the cut, so the note never follows a stray space or
        // line break.
        if (fits(label, short_digests.left(mid).trimmed() + end, height)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // The last probe may have tried a longer prefix that was rejected, so the winning text has to
    // be set again here.
    label.set_text(short_digests.left(low).trimmed() + end);
    return true;
}

}  // namespace

void NorvaneClientUI::show_error_dialog(const QString& title, const QString& message) {
    show_message_dialog(title, message, true);
}

void NorvaneClientUI::show_info_dialog(const QString& title, const QString& message) {
    show_message_dialog(title, message, false);
}

// Passing true for whole_text_logged keeps a shortened message from being logged a second time.
void NorvaneClientUI::show_launch_failed_dialog(const std::string& message) {
    // The engine's "LAUNCH ERROR" line holds the whole message already.
    show_message_dialog("Launch Failed", QString::fromStdString(message), true, true);
}

void NorvaneClientUI::show_game_crashed_dialog(const engine::GameExit& exit) {
    QString message = QString("Minecraft exited with code %1.\n").arg(exit.exit_code);
    if (exit.crash_report) {
        const QString path = QString::fromStdString(*exit.crash_report);
        // The dialog shows only the file name under a fixed crash-reports/ prefix. The full path
        // goes to the console on the next line.
        message += "Crash report: crash-reports/" + QFileInfo(path).fileName();
        log_to_console("[System Error] Crash report of the game: " + *exit.crash_report);
    } else {
        message += "The game wrote no crash report.";
    }
    QStringList lines;
    for (const std::string& line : exit.last_lines) {
        lines << QString::fromStdString(line);
    }
    // The output lines become the details text. When there are none, details is empty and
    // show_message_dialog uses the small layout with no text box.
    message += lines.isEmpty() ? "\nThe game printed nothing." : "\nIts last output lines:";
    show_message_dialog("Game Crashed", message, true, false, lines.join('\n'));
}

void NorvaneClientUI::show_message_dialog(const QString& title, const QString& message,
                                          bool is_error, bool whole_text_logged,
                                          const QString& details) {
    // Errors get a taller dialog, red text and a grey Dismiss button. Info dialogs leave
    // text_color empty, so they keep the theme's text colour and get the accent-coloured OK
    // button.
    DialogLook look =
        is_error ? DialogLook{170, color_accent_red, 20, 20, "Dismiss", "#2b2b36", "#3d3d4e"}
                 : DialogLook{150, {}, 20, 25, "OK", color_norvane, color_norvane_hover};
    const bool with_details = !details.isEmpty();
    const int width = with_details ? kDetailsWidth : kDialogWidth;
    if (with_details) {
        look.height = kDetailsHeight;
    }

    auto* dialog = new QDialog(this);
    dialog->setObjectName(is_error ? "error_dialog" : "info_dialog");
    // The dialog deletes itself when closed, and no pointer to it is kept. show() is used rather
    // than exec(), so this method returns at once even though the dialog is application-modal.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setAccessibleDescription(message);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(width, look.height);
    const QRect main = geometry();
    // Centres the dialog over the main window. For example, with the window at x 100 and 1000
    // wide, a 380-wide dialog goes to x = 100 + 500 - 190 = 410.
    dialog->setGeometry(main.x() + main.width() / 2 - width / 2,
                        main.y() + main.height() / 2 - look.height / 2, width, look.height);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetNoConstraint);

    auto* label = new WrapLabel(QString(), with_details ? kDetailsWrapWidth : kWrapWidth, dialog);
    label->setObjectName("lbl_message");
    label->setFont(theme_font("Arial", 12));
    if (!look.text_color.isEmpty()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, theme_color(look.text_color));
        label->setPalette(p);
    }
    // Height the message may use. Without details it is what the padding, button and bottom margin
    // leave: 170 - 40 - 28 - 15 = 87 pixels for errors and 150 - 50 - 28 - 15 = 57 for info. With
    // details it is four text lines, and the text box takes the rest.
    const int room = with_details ? label->fontMetrics().height() * kDetailsMessageLines
                                  : look.height - 2 * look.pad_y - kButtonHeight - kButtonBottom;
    // Logs the whole message only when the label had to shorten it and the caller has not logged
    // it already.
    if (set_fitting_text(*label, message, room) && !whole_text_logged) {
        log_to_console((is_error ? "[System Error] " : "[System] ") + title.toStdString() + ": " +
                       message.toStdString());
    }
    column->addWidget(centred(dialog, label, look.pad_x, look.pad_y, look.pad_x, look.pad_y));

    if (with_details) {
        auto* lines = new QPlainTextEdit(details, dialog);
        lines->setObjectName("txt_details");
        lines->setReadOnly(true);
        // Each output line stays on one row, and scroll bars appear instead of wrapping.
        lines->setLineWrapMode(QPlainTextEdit::NoWrap);
        lines->setFont(theme_font("Consolas", 11));
        lines->setStyleSheet(QString("QPlainTextEdit { background-color: #07070a; color: #cfcfd6; "
                                     "border: 1px solid %1; border-radius: 6px; padding: 4px; }")
                                 .arg(color_border));
        auto* holder = new QWidget(dialog);
        auto* box = new QHBoxLayout(holder);
        box->setContentsMargins(look.pad_x, 0, look.pad_x, 15);
        box->addWidget(lines);
        // Stretch 1 lets the text box take all the spare height. Without details, the stretch
        // added below takes it instead, which keeps the message and button at the top.
        column->addWidget(holder, 1);
    }

    auto* button = new Button(look.button_text, dialog);
    button->setObjectName("btn_dismiss");
    button->configure(look.button_fill, "white", look.button_hover);
    button->setFixedSize(140, kButtonHeight);
    connect(button, &QPushButton::clicked, dialog, &QDialog::close);
    column->addWidget(centred(dialog, button, 0, 0, 0, kButtonBottom));
    if (!with_details) {
        column->addStretch(1);
    }

    dialog->show();
}

}  // namespace norvane::ui
