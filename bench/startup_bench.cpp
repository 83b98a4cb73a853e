// Start-up of the launcher window against a minimal Qt program, side by side: each is started
// alternately, and the time from the spawn to its first shown frame is taken. Prints the
// medians and their ratio. Target: the launcher takes at most 1.5 x the minimal program.
//
// The launcher runs with the program's own services over a throw-away data folder (a stored
// offline session, so the dashboard comes up), no session bus (no keyring is touched) and a
// runtime folder of its own (no chat client to find).
//
// Runs on the platform of the environment (start it under Xvfb for real frames); with no
// display it uses the offscreen platform.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "config/config_store.h"
#include "startup_child.h"

namespace {

// The environment both programs start in: the throw-away folders set up by main.
QProcessEnvironment child_environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"APPDATA", "HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        env.insert(name, qEnvironmentVariable(name));
    }
    return env;
}

double run_once(const QString& program) {
    QProcess child;
    QProcessEnvironment env = child_environment();
    env.insert("NORVANE_BENCH_T0_NS", QString::number(bench::now_ns()));
    child.setProcessEnvironment(env);
    child.start(program, {});
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = out.indexOf("first_frame_ms=");
    if (at < 0) {
        return -1;
    }
    // The figure runs to the end of its line; the program may print more after it.
    bool ok = false;
    const double ms = out.mid(at + 15).section('\n', 0, 0).trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = work.path();
    qputenv("APPDATA", (root + "/appdata").toUtf8());
    qputenv("HOME", (root + "/home").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").toUtf8());
    // A signed-in offline player, as the launcher stores one.
    norvane::platform::MemoryCredentialStore no_tokens;
    norvane::config::ConfigStore store((root + "/appdata/NorvaneLauncher").toStdString(), no_tokens,
                                       std::cout);
    norvane::config::Record record = store.load();
    record["login_mode"] = "offline";
    record["last_username"] = "Bench";
    record["session_data"] = {
        {"username", "Bench"}, {"uuid", "0123456789abcdef0123456789abcdef"}, {"token", ""}};
    store.save(record);
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // One untimed start of each first, so both find the libraries and fonts in the cache.
    run_once(dir + "/bench_startup_minimal");
    run_once(dir + "/bench_startup_window");
    std::vector<double> minimal;
    std::vector<double> window;
    int failed = 0;
    const auto take = [&failed](std::vector<double>& into, double ms) {
        if (ms < 0) {
            ++failed;  // no first frame reported: left out of the median, counted below
        } else {
            into.push_back(ms);
        }
    };
    for (int i = 0; i < runs; ++i) {
        take(minimal, run_once(dir + "/bench_startup_minimal"));
        take(window, run_once(dir + "/bench_startup_window"));
    }
    const double m = median(minimal);
    const double w = median(window);
    std::printf("start-up to first frame, median of %d starts each (platform: %s)\n", runs,
                qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                    ? qgetenv("QT_QPA_PLATFORM").constData()
                    : "display");
    std::printf("  minimal Qt program:  %7.1f ms\n", m);
    std::printf("  launcher window:     %7.1f ms\n", w);
    std::printf("  ratio:               %7.2f x   (target <= 1.50 x)\n", m > 0 ? w / m : -1.0);
    if (failed > 0) {
        std::printf("  starts without a reported frame: %d\n", failed);
    }
    return 0;
}
