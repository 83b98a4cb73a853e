// The log console of the play tab (row 2) and the log sink every part of the launcher writes
// to.
#include "ui/log_console.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <algorithm>

#include "ui/theme.h"
#include "ui/ui_components.h"
#include "ui/ui_thread.h"

namespace norvane::ui {

// The context is held through a QPointer, so flush can tell when the widget it appends to has been
// destroyed and stop.
ConsoleQueue::ConsoleQueue(const QObject* context, std::function<void(const QString&)> append,
                           std::function<void()> end_of_turn)
    : context_(context), append_(std::move(append)), end_of_turn_(std::move(end_of_turn)) {}

void ConsoleQueue::push(const std::string& text) {
    // The added line break is counted in the size, so a 10-byte text takes 11 bytes of a block.
    const std::size_t size = text.size() + 1;
    std::unique_lock lock(mutex_);
    if (detached_) {
        return;
    }
    // A new block starts when none is pending or the text would overflow the last one: with 65,530
    // bytes already in the last block, an 11-byte line would make 65,541, which is more than
    // 65,536, so it goes into a fresh block.
    if (pending_.empty() || pending_.back().size() + size > kMaxBlockBytes) {
        // A fresh block: a spare one, or one allocated outside the lock, so the UI thread
        // never waits for a writer's allocation.
        std::string block;
        // A spare is only taken for a line that fits in one block; a longer line gets a block
        // reserved to its own size.
        if (!spare_.empty() && size <= kMaxBlockBytes) {
            block = std::move(spare_.back());
            spare_.pop_back();
        } else {
            // The lock is dropped while allocating. Meanwhile detach() may have run, so that is
            // checked again after relocking. Other writers may also have pushed meanwhile; this
            // line still goes into the block pushed next, which becomes the last one.
            lock.unlock();
            block.reserve(std::max(kMaxBlockBytes, size));
            lock.lock();
            if (detached_) {
                return;
            }
        }
        pending_.push_back(std::move(block));
    }
    pending_.back().append(text);
    pending_.back().push_back('\n');
    // scheduled_ means a flush is already posted or is still looping, and that flush will pick
    // this line up, so only one post is made per batch.
    if (scheduled_) {
        return;
    }
    scheduled_ = true;
    lock.unlock();
    // Capturing shared_from_this keeps the queue alive until the posted flush runs. It requires
    // the queue to be owned by a std::shared_ptr when push is called.
    post_to_ui([self = shared_from_this()] { self->flush(); });
}

// Dropping pending_ and the spares means a flush that is already posted finds nothing to do and
// returns at its detached_ check.
void ConsoleQueue::detach() {
    std::lock_guard lock(mutex_);
    detached_ = true;
    pending_.clear();
    spare_.clear();
}

// Each pass takes one block under the lock and appends it outside the lock, so writers are never
// blocked by widget work.
void ConsoleQueue::flush() {
    QElapsedTimer turn;
    turn.start();
    std::string block;
    for (;;) {
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            // The previous pass's block is kept for reuse only while fewer than 8 spares exist and
            // its capacity is at most 128 KiB. Blocks grown for long lines are freed instead.
            if (!block.empty() && spare_.size() < kSpareBlocks &&
                block.capacity() <= kMaxBlockBytes * 2) {
                block.clear();
                spare_.push_back(std::move(block));
            }
            block = std::string();
            // Once the context is gone or the queue is detached, pending lines are discarded.
            // end_of_turn_ is skipped on this path.
            if (detached_ || !context_) {
                scheduled_ = false;
                pending_.clear();
                return;
            }
            if (!pending_.empty()) {
                block = std::move(pending_.front());
                pending_.pop_front();
            }
            more = !pending_.empty();
            // scheduled_ stays true while blocks remain, so pushes made during this turn do not
            // post a second flush.
            scheduled_ = more;
        }
        if (!block.empty()) {
            append_(QString::fromUtf8(block.data(), static_cast<qsizetype>(block.size())));
        }
        if (!more) {
            break;
        }
        // Past the time slice the rest waits for the next turn, so painting and input get
        // their share meanwhile.
        if (turn.elapsed() >= kTimeSliceMs) {
            post_to_ui([self = shared_from_this()] { self->flush(); });
            break;
        }
    }
    // end_of_turn_ runs once per flush call, after all the blocks of this turn have been appended.
    end_of_turn_();
}

// The console, a header with a clear button above a LogView, goes into row 2 of the parent's
// layout.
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

    txt_logs = new LogView(console);
    txt_logs->setObjectName("txt_logs");
    txt_logs->setFont(theme_font("Consolas", 11));
    QPalette colours = txt_logs->palette();
    colours.setColor(QPalette::Base, theme_color("#07070a"));
    colours.setColor(QPalette::Text, theme_color("#00ff00"));
    txt_logs->setPalette(colours);
    txt_logs->setAccessibleName("Launch logs");
    apply_dark_scroll_bars(txt_logs);
    txt_logs->append("[NorvaneClient] Initialized logs...\n");
    auto* logs_holder = new QWidget(console);
    auto* logs_margin = new QHBoxLayout(logs_holder);
    logs_margin->setContentsMargins(10, 10, 10, 10);
    logs_margin->addWidget(txt_logs);
    grid->addWidget(logs_holder, 1, 0);

    // This relies on the parent's layout being a QGridLayout; the cast is not checked.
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

// The lambda holds its own shared_ptr, so a sink kept by another part of the launcher keeps the
// queue alive after the window is gone; once the queue is detached, its pushes are dropped.
std::function<void(const std::string&)> NorvaneClientUI::log_sink() const {
    return [queue = console_queue_](const std::string& text) { queue->push(text); };
}

// txt_logs may still be null if a flush arrives before build_log_console has run.
void NorvaneClientUI::append_to_console(const QString& block) {
    if (txt_logs != nullptr) {
        txt_logs->append(block);
    }
}

void NorvaneClientUI::scroll_console_to_end() {
    if (txt_logs != nullptr) {
        txt_logs->scrollToEnd();
    }
}

void NorvaneClientUI::clear_logs() {
    if (txt_logs != nullptr) {
        txt_logs->clear();
    }
}

}  // namespace norvane::ui
