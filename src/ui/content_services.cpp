#include "ui/content_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>
#include <stdexcept>

namespace norvane::ui {
namespace {

// The desktop shows the folder: the Windows shell on Windows, xdg-open elsewhere.
void open_with_desktop(const QUrl& url, const std::string& what) {
    if (!QDesktopServices::openUrl(url)) {
        throw std::runtime_error("the desktop could not open '" + what + "'");
    }
}

}  // namespace

ContentServices default_content_services() {
    ContentServices s;
    s.ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    s.ask_text = [](QWidget* parent, const QString& title,
                    const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, {}, &ok);
        if (!ok) {
            return std::nullopt;
        }
        return text;
    };
    s.pick_files = [](QWidget* parent, const QString& title, const QString& filter_name,
                      const QString& pattern) {
        return QFileDialog::getOpenFileNames(parent, title, {}, filter_name + " (" + pattern + ")");
    };
    s.open_folder = [](const std::string& path) {
        open_with_desktop(QUrl::fromLocalFile(QString::fromStdString(path)), path);
    };
    s.endpoints = [] { return config::endpoints(); };
    return s;
}

}  // namespace norvane::ui
