#include "ui/desktop_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace norvane::ui {

DesktopServices default_desktop_services() {
    DesktopServices services;
    services.pick_open_file = [](QWidget* parent, const QString& title, const QString& filters) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filters);
    };
    services.open_web_page = [](const QString& url) {
        QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    };
    return services;
}

}  // namespace norvane::ui
