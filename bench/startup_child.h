// Shared by the two start-up programs: reports the time from the driver's spawn to the
// first frame of the window, then ends the program.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {

inline long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Watches the application; after the first paint of any widget has been handed to the window system
// (the turn of the loop after the paint event), prints the elapsed time and quits.
class FirstFrameProbe : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                const char* t0 = std::getenv("NORVANE_BENCH_T0_NS");
                const long long start = t0 ? std::atoll(t0) : 0;
                std::printf("first_frame_ms=%.2f\n", static_cast<double>(now_ns() - start) / 1e6);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace bench
