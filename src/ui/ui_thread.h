// The UI-thread rule: only the thread that runs the event loop touches widgets or the
// window's configuration record. Every other thread hands such work over with post_to_ui.
#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace norvane::ui {

// Queues fn to run on the UI thread at the next turn of the event loop (zero delay).
// Callable from any thread, including the UI thread itself. Closures run one at a time, in
// the order in which they were posted, across all posting threads. A closure posted when no
// application object exists, or while it is being torn down, is dropped without running.
// An exception that escapes fn is written to standard error and the loop goes on.
void post_to_ui(std::function<void()> fn);

// As above, but the closure is dropped if context has been destroyed before it runs. The
// context is an object of the UI thread (the window, or the widget the closure changes) that
// is still there when the closure is posted; the closure is queued on it, so no guard of it
// is made on the posting thread.
void post_to_ui(const QObject* context, std::function<void()> fn);

// Runs fn on a new thread of its own. The running workers are kept, so that a program can
// wait for them before its static objects are destroyed (the launcher ends with
// platform::end_process_now instead); the threads of finished workers are joined by the next
// start_worker or wait_for_workers. What escapes fn is written to standard error.
void start_worker(std::function<void()> fn);

// Waits until no worker started by start_worker runs, or limit has passed; true when none runs,
// and then every worker's thread has ended, its thread-local objects destroyed.
bool wait_for_workers(std::chrono::milliseconds limit);

}  // namespace norvane::ui
