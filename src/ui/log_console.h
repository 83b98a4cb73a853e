// The queue behind the log console. Lines arrive from any thread; at its next turn the UI
// thread takes the lines queued meanwhile and appends them in large blocks of whole lines,
// then scrolls once, so a game that prints fast costs a few widget appends per turn of the
// event loop instead of one per line. A turn stops appending after a short time slice and
// leaves the rest to the next turn, so painting and input are never held up for long.
// Every line arrives whole, in the order of the calls, and none is dropped while the
// console exists.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvane::ui {

class ConsoleQueue : public std::enable_shared_from_this<ConsoleQueue> {
  public:
    // append runs on the UI thread with a block of whole lines, each ending in '\n', and
    // end_of_turn once after the blocks of one turn of the event loop. Neither is called
    // any more once context is destroyed or detach() has run.
    ConsoleQueue(
        const QObject* context, std::function<void(const QString&)> append,
        std::function<void()> end_of_turn = [] {});

    // Any thread: queues text and a line break.
    void push(const std::string& text);
    // UI thread: no further appends; later pushes are dropped.
    void detach();

    // Largest block handed to one append, in bytes; a longer line is handed over whole.
    static constexpr std::size_t kMaxBlockBytes = 64 * 1024;
    // One turn of the event loop appends blocks until this much time has passed; the rest
    // waits for the next turn.
    static constexpr int kTimeSliceMs = 6;

  private:
    // Emptied blocks kept for the writers to fill again.
    static constexpr std::size_t kSpareBlocks = 8;

    void flush();

    std::mutex mutex_;
    // Pushed lines not yet taken by the UI thread, in blocks of whole lines of at most
    // kMaxBlockBytes (a longer line has a block of its own). Writers fill the last block.
    std::deque<std::string> pending_;
    std::vector<std::string> spare_;
    bool scheduled_ = false;
    bool detached_ = false;
    QPointer<const QObject> context_;
    std::function<void(const QString&)> append_;
    std::function<void()> end_of_turn_;
};

}  // namespace norvane::ui
