/*
 * Builds the ContentServices the window uses. Each member wraps one modal Qt dialog, or a platform
 * or config call, in a lambda, so tests can swap any of them out without changing the tabs.
 */
#include "ui/content_services.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/shell.h"

namespace norvane::ui {

ContentServices default_content_services() {
    ContentServices s;
    s.ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
        // The question names a file: plain text, never read as markup.
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        // A file name containing "<" or "&" is shown literally, not as rich text.
        box.setTextFormat(Qt::PlainText);
        return box.exec() == QMessageBox::Yes;
    };
    s.ask_text = [](QWidget* parent, const QString& title,
                    const QString& prompt) -> std::optional<QString> {
        bool ok = false;
        // ok is false only on cancel. An accepted empty field returns an empty string, not
        // nullopt.
        QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, {}, &ok);
        if (!ok) {
            return std::nullopt;
        }
        return text;
    };
    s.pick_files = [](QWidget* parent, const QString& title, const QString& filter_name,
                      const QString& pattern) {
        // For example, "Mods" and "*.jar" give the filter "Mods (*.jar)".
        return QFileDialog::getOpenFileNames(parent, title, {}, filter_name + " (" + pattern + ")");
    };
    // The Windows shell on Windows, xdg-open elsewhere.
    s.open_folder = [](const std::string& path) { platform::open_folder(path); };
    // The table is read at each call, not captured when the services are built.
    s.endpoints = [] { return config::endpoints(); };
    return s;
}

}  // namespace norvane::ui
