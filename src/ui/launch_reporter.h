// The engine's way back into the launcher window during a launch: status texts, progress and
// its maximum, hiding and showing the window, a failed launch and a crashed game. The engine calls
// these on its own thread; every widget change is posted to the UI thread and dropped when the
// window is gone by then.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/launch_pipeline.h"

namespace norvane::ui {

class NorvaneClientUI;

class LaunchReporter {
  public:
    // Make it on the UI thread.
    explicit LaunchReporter(NorvaneClientUI* window);

    // Shows the text in the status label and logs it; a text containing "Ready", "Error" or
    // "Exited" ends the launch state.
    void set_status(const std::string& text);
    void set_progress(std::int64_t val);
    // A maximum below 1 counts as 1.
    void set_max(std::int64_t val);
    // Takes the window off the screen and the taskbar; the process goes on.
    void hide_launcher();
    // Brings the window back, raised above the others, and ends the launch state.
    void unhide_launcher();
    // Shows the "Launch Failed" dialog with the message of the engine's LAUNCH ERROR line.
    void launch_failed(const std::string& message);
    // Shows the "Game Crashed" dialog.
    void game_crashed(const engine::GameExit& exit);
    // Shows current / maximum in the bar (clamped to 0..1) and as "{pct}% ({current}/{max})".
    void update_progress_bar();
    // Before a launch: 0 and 100.
    void reset_counters();

    std::atomic<std::int64_t> current_progress_val{0};
    std::atomic<std::int64_t> max_progress_val{100};

  private:
    QPointer<NorvaneClientUI> window_;
    std::function<void(const std::string&)> log_;
};

}  // namespace norvane::ui
