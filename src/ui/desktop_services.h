// The desktop's modal pickers and the hand-over of web pages to the default browser. The
// window uses the real ones; tests replace them so no human has to answer a dialog.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace norvane::ui {

struct DesktopServices {
    // A modal picker for one existing file. filters is a list such as
    // "PNG Images (*.png);;All Files (*.*)". Returns the chosen path, or empty text when
    // the user chose nothing.
    std::function<QString(QWidget* parent, const QString& title, const QString& filters)>
        pick_open_file;
    // A modal picker for one folder, opened in start_dir. Returns the chosen folder's
    // absolute path, or empty text when the user chose nothing.
    std::function<QString(QWidget* parent, const QString& start_dir)> pick_folder;
    // Opens url in the default web browser; an address that is no web page, or a browser
    // that cannot be reached, is reported on standard output.
    std::function<void(const QString& url)> open_web_page;
};

// QFileDialog and the desktop's URL handler.
DesktopServices default_desktop_services();

}  // namespace norvane::ui
