// The log console of the play tab (row 2) and the log sink every part of the launcher writes
// to.
#include "ui/log_console.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "ui/theme.h"
#include "ui/ui_components.h"
#include "ui/ui_thread.h"

namespace norvane::ui {

ConsoleQueue::ConsoleQueue(const QObject* context, std::function<void(const QString&)> append,
                           std::function<void()> end_of_turn)
    : context_(context), append_(std::move(append)), end_of_turn_(std::move(end_of_turn)) {}

void ConsoleQueue::push(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        if (detached_) {
            return;
        }
        pending_.append(text);
        pending_.push_back('\n');
        if (scheduled_) {
            return;
        }
        scheduled_ = true;
    }
    post_to_ui([self = shared_from_this()] { self->flush(); });
}

void ConsoleQueue::detach() {
    std::lock_guard lock(mutex_);
    detached_ = true;
    pending_.clear();
    backlog_.clear();
    backlog_head_ = 0;
}

std::string_view ConsoleQueue::take_block() {
    if (backlog_head_ >= backlog_.size()) {
        backlog_.clear();
        backlog_head_ = 0;
        backlog_.swap(pending_);
    }
    const std::string_view rest = std::string_view(backlog_).substr(backlog_head_);
    std::size_t end = rest.size();
    if (end > kMaxBlockBytes) {
        const std::size_t last_break = rest.rfind('\n', kMaxBlockBytes - 1);
        end = (last_break != std::string_view::npos) ? last_break + 1
                                                     : rest.find('\n', kMaxBlockBytes) + 1;
    }
    backlog_head_ += end;
    return rest.substr(0, end);
}

void ConsoleQueue::flush() {
    QElapsedTimer turn;
    turn.start();
    bool more = true;
    while (more) {
        std::string_view block;
        {
            std::lock_guard lock(mutex_);
            if (detached_ || !context_) {
                scheduled_ = false;
                pending_.clear();
                backlog_.clear();
                backlog_head_ = 0;
                return;
            }
            block = take_block();
            more = backlog_head_ < backlog_.size() || !pending_.empty();
            scheduled_ = more;
        }
        if (!block.empty()) {
            append_(QString::fromUtf8(block.data(), static_cast<qsizetype>(block.size())));
        }
        // Past the time slice the rest waits for the next turn, so painting and input get
        // their share meanwhile.
        if (more && turn.elapsed() >= kTimeSliceMs) {
            post_to_ui([self = shared_from_this()] { self->flush(); });
            break;
        }
    }
    end_of_turn_();
}

void NorvaneClientUI::build_log_console(QWidget* parent) {
    auto* console = new Frame(parent, "#07070a", color_border, 1, 10);
    auto* grid = new QGridLayout(console);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    auto* header = new Frame(console, "#0d0d12", {}, 0, 10);
    header->setFixedHeight(35);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->setSpacing(0);
    header_row->addSpacing(15);
    header_row->addWidget(make_label("LAUNCH LOGS", theme_font("Arial Black", 10, true), "#aaa"));
    header_row->addStretch(1);
    auto* btn_clear = new Button("Clear Logs", header);
    btn_clear->setObjectName("btn_clear_logs");
    btn_clear->configure("#181822", "white", "#2b2b36");
    btn_clear->setFont(theme_font("Arial", 11));
    btn_clear->setFixedSize(80, 24);
    QObject::connect(btn_clear, &QPushButton::clicked, this, [this] { clear_logs(); });
    header_row->addWidget(btn_clear);
    header_row->addSpacing(10);
    grid->addWidget(header, 0, 0);

    txt_logs = new QPlainTextEdit(console);
    txt_logs->setObjectName("txt_logs");
    txt_logs->setReadOnly(true);
    txt_logs->setUndoRedoEnabled(false);
    txt_logs->setFrameShape(QFrame::NoFrame);
    txt_logs->setFont(theme_font("Consolas", 11));
    txt_logs->setStyleSheet(
        "QPlainTextEdit { background: #07070a; color: #00ff00; border: none; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #2a2a35; border-radius: 5px; "
        "min-height: 24px; }"
        "QScrollBar::handle:vertical:hover { background: #3d3d4e; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
        "QScrollBar:horizontal { height: 0; }");
    txt_logs->viewport()->setAutoFillBackground(false);
    txt_logs->setPlainText("[NorvaneClient] Initialized logs...\n");
    auto* logs_holder = new QWidget(console);
    auto* logs_margin = new QHBoxLayout(logs_holder);
    logs_margin->setContentsMargins(10, 10, 10, 10);
    logs_margin->addWidget(txt_logs);
    grid->addWidget(logs_holder, 1, 0);

    auto* play_grid = static_cast<QGridLayout*>(parent->layout());
    auto* console_cell = new QWidget(parent);
    auto* cell_margin = new QHBoxLayout(console_cell);
    cell_margin->setContentsMargins(0, 0, 0, 15);
    cell_margin->addWidget(console);
    play_grid->addWidget(console_cell, 2, 0);
}

void NorvaneClientUI::log_to_console(const std::string& text) {
    console_queue_->push(text);
}

std::function<void(const std::string&)> NorvaneClientUI::log_sink() const {
    return [queue = console_queue_](const std::string& text) { queue->push(text); };
}

void NorvaneClientUI::append_to_console(const QString& block) {
    if (txt_logs == nullptr) {
        return;
    }
    QTextCursor cursor(txt_logs->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(block);
}

void NorvaneClientUI::scroll_console_to_end() {
    if (txt_logs != nullptr) {
        QScrollBar* bar = txt_logs->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void NorvaneClientUI::clear_logs() {
    if (txt_logs != nullptr) {
        txt_logs->clear();
    }
}

}  // namespace norvane::ui
