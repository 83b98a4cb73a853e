// The queue behind the log console. Lines arrive from any thread; the UI thread takes all
// the lines queued since its last turn and appends them to the console as one block, so a
// game that prints fast costs one widget append per turn of the event loop, not per line.
// Every line arrives whole and in the order of the calls.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace norvane::ui {

class ConsoleQueue : public std::enable_shared_from_this<ConsoleQueue> {
  public:
    // append runs on the UI thread with a block of whole lines, each ending in '\n'.
    // It is not called any more once context is destroyed or detach() has run.
    ConsoleQueue(const QObject* context, std::function<void(const QString&)> append);

    // Any thread: queues text and a line break.
    void push(const std::string& text);
    // UI thread: no further appends; later pushes are dropped.
    void detach();

    // Largest block handed to one append, in bytes; a longer line is handed over whole.
    // Bounds the time one turn of the event loop spends in the console.
    static constexpr std::size_t kMaxBlockBytes = 64 * 1024;

  private:
    void flush();
    std::string take_block();

    std::mutex mutex_;
    std::string pending_;
    bool scheduled_ = false;
    bool detached_ = false;
    QPointer<const QObject> context_;
    std::function<void(const QString&)> append_;
};

}  // namespace norvane::ui
