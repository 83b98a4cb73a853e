#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace norvane::ui {
namespace {

const QEvent::Type kClosureEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Runs fn; what escapes it is written to standard error as an exception in `what`.
void run_reporting(const std::function<void()>& fn, const char* what) {
    try {
        fn();
    } catch (const std::exception& e) {
        std::cerr << "Exception in " << what << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Exception in " << what << std::endl;
    }
}

// Runs a posted closure, reporting what escapes it.
void run_closure(const std::function<void()>& fn) {
    run_reporting(fn, "a posted UI task");
}

class ClosureEvent final : public QEvent {
  public:
    explicit ClosureEvent(std::function<void()> fn) : QEvent(kClosureEvent), fn_(std::move(fn)) {}
    void run() { run_closure(fn_); }

  private:
    std::function<void()> fn_;
};

// Receives the posted closures on the UI thread. It lives exactly as long as the
// application object: created by the application's start-up routines, deleted by its
// clean-up routines. Deleting it discards the closures that have not run yet.
class Dispatcher final : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() != kClosureEvent) {
            return QObject::event(e);
        }
        static_cast<ClosureEvent*>(e)->run();
        return true;
    }
};

// Recursive: a discarded closure's destructor may itself post (and is then dropped).
std::recursive_mutex& dispatcher_mutex() {
    static std::recursive_mutex m;
    return m;
}
Dispatcher* g_dispatcher = nullptr;

void remove_dispatcher() {
    std::lock_guard lock(dispatcher_mutex());
    Dispatcher* d = g_dispatcher;
    g_dispatcher = nullptr;
    delete d;
}

void install_dispatcher() {
    std::lock_guard lock(dispatcher_mutex());
    if (g_dispatcher == nullptr) {
        g_dispatcher = new Dispatcher;
        qAddPostRoutine(remove_dispatcher);
    }
}

// The workers that run, and those whose work is done but whose thread may still be ending
// (its thread-local objects being destroyed). Never destroyed: a worker may end after the
// static destructors ran.
struct Workers {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<std::thread::id, std::thread> running;
    std::vector<std::thread> ending;

    // Joins the threads of the workers whose work is done; they are at most a moment from
    // their end.
    void join_ending(std::unique_lock<std::mutex>& lock) {
        std::vector<std::thread> threads = std::move(ending);
        ending.clear();
        lock.unlock();
        for (std::thread& thread : threads) {
            thread.join();
        }
        lock.lock();
    }
};
Workers& workers() {
    static auto* w = new Workers;
    return *w;
}

}  // namespace

void start_worker(std::function<void()> fn) {
    Workers& w = workers();
    std::unique_lock lock(w.mutex);
    w.join_ending(lock);
    // Made under the lock: the worker cannot look for its own thread before it is listed.
    std::thread thread([&w, fn = std::move(fn)]() mutable {
        run_reporting(fn, "a worker");
        fn = nullptr;  // its captures go before the worker says its work is done
        std::lock_guard guard(w.mutex);
        auto self = w.running.find(std::this_thread::get_id());
        w.ending.push_back(std::move(self->second));
        w.running.erase(self);
        if (w.running.empty()) {
            w.idle.notify_all();
        }
    });
    const std::thread::id id = thread.get_id();
    w.running.emplace(id, std::move(thread));
}

bool wait_for_workers(std::chrono::milliseconds limit) {
    Workers& w = workers();
    std::unique_lock lock(w.mutex);
    if (!w.idle.wait_for(lock, limit, [&w] { return w.running.empty(); })) {
        return false;
    }
    w.join_ending(lock);
    return true;
}

void post_to_ui(std::function<void()> fn) {
    std::lock_guard lock(dispatcher_mutex());
    if (g_dispatcher != nullptr) {
        QCoreApplication::postEvent(g_dispatcher, new ClosureEvent(std::move(fn)));
    }
}

void post_to_ui(const QObject* context, std::function<void()> fn) {
    // The call is queued on the context itself, which drops it when it is destroyed: no guard
    // of the context is made here, on a thread that may race with its destruction. It joins
    // the same queue of posted events as the closures above, in posting order.
    std::lock_guard lock(dispatcher_mutex());
    if (g_dispatcher != nullptr) {
        QMetaObject::invokeMethod(
            const_cast<QObject*>(context), [fn = std::move(fn)] { run_closure(fn); },
            Qt::QueuedConnection);
    }
}

}  // namespace norvane::ui

// Runs in the constructor of every application object, on the thread that creates it.
static void install_ui_dispatcher() {
    norvane::ui::install_dispatcher();
}
Q_COREAPP_STARTUP_FUNCTION(install_ui_dispatcher)
