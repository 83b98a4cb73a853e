// The launcher window exactly as the program starts it (norvaneclient: the same libraries,
// the program's own services and packaged images), up to its first frame. The driver points
// the data folder at a throw-away folder holding a signed-in offline session, so the
// dashboard is what comes up.
#include <QApplication>

#include "startup_child.h"
#include "ui/ui_components.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("NorvaneClient");
    norvane::ui::NorvaneClientUI window;
    bench::FirstFrameProbe probe;
    app.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}
