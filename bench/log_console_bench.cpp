// How the log console keeps up with a game that prints fast: a worker thread logs 200,000
// lines as fast as it can; the UI thread meanwhile runs a 1 ms timer whose longest gap is
// the longest stall of the event loop. Prints the time until every line is in the console
// and the longest stall. Targets: all lines visible within 1 s, no stall over 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "ui/ui_components.h"

namespace {

constexpr int kLines = 200'000;

std::string format_line(int i) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "[12:34:56] [Render thread/INFO]: Loaded %d recipes for chunk %d", i * 7, i);
    return line;
}

norvane::ui::WindowServices bench_services() {
    norvane::ui::WindowServices s;
    s.load_config = [] {
        return norvane::config::Record{
            {"login_mode", "offline"},
            {"session_data", {{"username", "Bench"}, {"uuid", "0"}, {"token", ""}}}};
    };
    s.save_config = [](const norvane::config::Record&) {};
    s.start_rpc = [] {};
    s.stop_rpc = [] {};
    s.resource_dir = [] { return std::string("/nonexistent"); };
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    norvane::ui::NorvaneClientUI window(bench_services());
    window.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 last_tick = 0;
    qint64 longest_stall = 0;
    qint64 all_visible_ms = -1;
    qint64 worker_ms = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest_stall = std::max(longest_stall, now - last_tick);
        last_tick = now;
        // The initial line plus every logged line, and the empty line after the last break.
        if (window.txt_logs->lineCount() >= kLines + 2) {
            all_visible_ms = now / 1'000'000;
            ticker.stop();
            QCoreApplication::quit();
        }
    });

    auto sink = window.log_sink();
    clock.start();
    ticker.start();
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            sink(format_line(i));
        }
        worker_ms = clock.elapsed();
    });
    QApplication::exec();
    worker.join();

    // For comparison: the same lines put straight into a bare QTextDocument, the store of
    // Qt's own text widgets.
    QTextDocument bare;
    bare.setUndoRedoEnabled(false);
    QString chunk;
    QElapsedTimer reference;
    reference.start();
    for (int i = 0; i < kLines; ++i) {
        chunk += QString::fromUtf8(format_line(i).c_str()) + '\n';
        if (chunk.size() >= 64 * 1024 || i == kLines - 1) {
            QTextCursor cursor(&bare);
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(chunk);
            chunk.clear();
        }
    }
    const qint64 reference_ms = reference.elapsed();

    const QScrollBar* bar = window.txt_logs->verticalScrollBar();
    std::printf("log console, %d lines from a worker thread (platform %s)\n", kLines,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  worker finished logging:   %6lld ms\n", static_cast<long long>(worker_ms));
    std::printf("  all lines in the console:  %6lld ms   (target <= 1000 ms)\n",
                static_cast<long long>(all_visible_ms));
    std::printf("  longest event-loop stall:  %6.1f ms   (target <= 50 ms)\n",
                static_cast<double>(longest_stall) / 1e6);
    std::printf("  for comparison, the same lines into a bare QTextDocument: %lld ms\n",
                static_cast<long long>(reference_ms));
    std::printf("  scrolled to the end:       %s\n", bar->value() == bar->maximum() ? "yes" : "no");
    return 0;
}
