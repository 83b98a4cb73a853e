#include <gtest/gtest.h>
#include <QApplication>
#include <chrono>
#include <iostream>

#include "platform/process.h"
#include "ui/ui_thread.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
    // The last test's workers (lookups, searches) may still run: they end before the static
    // objects they use are destroyed. The loop turns meanwhile, for a worker that waits on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!norvane::ui::wait_for_workers(std::chrono::milliseconds(20))) {
        QCoreApplication::processEvents();
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "Workers still run at the end of the tests" << std::endl;
            norvane::platform::end_process_now(1);
        }
    }
    return failed;
}
