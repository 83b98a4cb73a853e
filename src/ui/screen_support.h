// Small helpers shared by the login screen, the play tab and the settings tab: reading the
// configuration record, handing work to worker threads and back, and outer spacing.
#pragma once

#include <QBoxLayout>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "config/config.h"
#include "engine/reachability.h"
#include "ui/ui_components.h"
#include "ui/ui_thread.h"

namespace norvane::ui {

// The text at key, or fallback when the key is missing or holds no text.
inline std::string record_text(const config::Record& record, const char* key,
                               const std::string& fallback = "") {
    const auto it = record.find(key);
    return (it != record.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

// The object at key, or an empty object.
inline config::Record record_object(const config::Record& record, const char* key) {
    const auto it = record.find(key);
    return (it != record.end() && it->is_object()) ? *it : config::Record::object();
}

// A stored value as it is written: text as it is, anything else as JSON.
inline std::string record_value_text(const config::Record& record, const char* key,
                                     const std::string& fallback) {
    const auto it = record.find(key);
    if (it == record.end()) {
        return fallback;
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The text with white space removed at both ends.
inline std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// The message of the exception being handled (call only inside a catch block).
inline std::string current_error_message() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// engine::unreachable_cause of the exception being handled (call only inside a catch block):
// the transport failure when the network is to blame, none otherwise.
inline std::optional<net::TransportError> current_unreachable_cause() {
    try {
        throw;
    } catch (const std::exception& e) {
        return engine::unreachable_cause(e);
    } catch (...) {
        return std::nullopt;
    }
}

// Any thread: runs fn with the window on the UI thread, unless the window is gone by then.
// Make the QPointer on the UI thread and hand copies of it to the workers.
inline void post_to_window(const QPointer<NorvaneClientUI>& window,
                           std::function<void(NorvaneClientUI&)> fn) {
    post_to_ui([window, fn = std::move(fn)] {
        if (window) {
            fn(*window);
        }
    });
}

// child wrapped in a holder that gives it outer spacing.
inline QWidget* with_spacing(QWidget* parent, QWidget* child, int left, int top, int right,
                             int bottom, Qt::Alignment align = {}) {
    auto* holder = new QWidget(parent);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(child, 0, align);
    return holder;
}

}  // namespace norvane::ui
