// What the mods and resource-packs tabs call outside the window: the modal question, input
// and file dialogs, the hand-over of folders to the file manager, and the Modrinth
// addresses (web pages go through DesktopServices). The window starts with the real ones; tests
// answer the dialogs themselves and point Modrinth at a loopback fake.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "config/endpoints.h"

class QWidget;

namespace norvane::ui {

struct ContentServices {
    // A yes/no question box; true for yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask_yes_no;
    // A one-line input dialog, empty at first; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                         const QString& prompt)>
        ask_text;
    // A picker of several existing files with one filter (its name and its pattern, such as
    // "*.jar"); the chosen paths in the picker's order, empty when nothing was chosen.
    std::function<QStringList(QWidget* parent, const QString& title, const QString& filter_name,
                              const QString& pattern)>
        pick_files;
    // Shows the folder in the file manager; throws std::exception with the reason on failure.
    std::function<void(const std::string& path)> open_folder;
    // The addresses the Modrinth requests and website links use.
    std::function<config::Endpoints()> endpoints;
};

// QMessageBox, QInputDialog and QFileDialog; the file manager through platform::open_folder;
// the process's endpoints table.
ContentServices default_content_services();

}  // namespace norvane::ui
