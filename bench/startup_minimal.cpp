// The reference for the launcher's start-up: a minimal Qt program showing an empty window.
#include <QApplication>
#include <QWidget>

#include "startup_child.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1050, 650);
    bench::FirstFrameProbe probe;
    app.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
