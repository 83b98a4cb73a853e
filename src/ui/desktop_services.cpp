/*
 * Builds the real desktop services by filling each member of DesktopServices with a lambda that
 * calls a Qt file dialog or the platform shell. Callers hold only the struct, which is what lets
 * these calls be swapped out.
 */
#include "ui/desktop_services.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <iostream>

#include "platform/shell.h"

namespace norvane::ui {

DesktopServices default_desktop_services() {
    DesktopServices services;
    services.pick_open_file = [](QWidget* parent, const QString& title, const QString& filters) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filters);
    };
    services.pick_folder = [](QWidget* parent, const QString& start_dir) {
        const QString dir = QFileDialog::getExistingDirectory(parent, QString(), start_dir);
        // An empty result means the user chose nothing and is returned as it is; any other folder
        // is made absolute and given the platform's own separators.
        return dir.isEmpty() ? dir : QDir::toNativeSeparators(QFileInfo(dir).absoluteFilePath());
    };
    services.open_web_page = [](const QString& url) {
        try {
            platform::open_url(url.toStdString());
        } catch (const platform::ShellError& e) {
            // A link that does not open is no failure of the window's.
            std::cout << "Could not open " << url.toStdString() << ": " << e.what() << std::endl;
        }
    };
    return services;
}

}  // namespace norvane::ui
