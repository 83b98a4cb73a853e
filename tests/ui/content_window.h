// A main window for the content tabs: a game folder of its own, Modrinth on a loopback fake,
// and scripted answers to the modal question, input and file dialogs. Counts the refreshes
// of the installed lists (and still runs them).
#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/endpoints.h"
#include "net/url.h"
#include "support/eventually.h"
#include "support/modrinth_fake.h"
#include "test_window.h"
#include "ui/content_widgets.h"
#include "ui/ui_components.h"

namespace norvane::ui::testing {

namespace fs = std::filesystem;

class ContentWindow : public NorvaneClientUI {
  public:
    explicit ContentWindow(FakeServices& fake) : NorvaneClientUI(fake.make()) {}

    int mods_refreshes = 0;
    int packs_refreshes = 0;

    void refresh_installed_mods() override {
        ++mods_refreshes;
        NorvaneClientUI::refresh_installed_mods();
    }
    void refresh_installed_resourcepacks() override {
        ++packs_refreshes;
        NorvaneClientUI::refresh_installed_resourcepacks();
    }
};

// What the modal dialogs were asked and what they answer.
struct ScriptedDialogs {
    struct Asked {
        QString title;
        QString text;
    };
    std::vector<Asked> questions;
    bool answer_yes = true;
    std::vector<Asked> prompts;
    std::optional<QString> typed;
    std::vector<Asked> pickers;  // text: "{filter name}|{pattern}"
    QStringList picked;
    std::vector<std::string> opened_folders;
    std::vector<std::string> opened_urls;
    bool open_fails = false;
};

// Holds a route's answers back until the test opens it (at most ten seconds, so that a failed
// test cannot hang). Handlers share it, so it outlives the test body.
class Gate {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A handler answering `response` once the gate is open.
inline test::Handler behind(std::shared_ptr<Gate> gate, test::HttpResponse response) {
    return [gate = std::move(gate), response = std::move(response)](const test::HttpRequest&) {
        gate->pass();
        return response;
    };
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string query_value(const test::HttpRequest& request, const std::string& name) {
    for (const auto& [key, value] : net::parse_query(request.query)) {
        if (key == name) {
            return value;
        }
    }
    return "<missing>";
}

class ContentTabTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake.config["minecraft_dir"] = game_dir().string();
        window = std::make_unique<ContentWindow>(fake);
        ContentServices& s = window->content_services;
        s.ask_yes_no = [this](QWidget*, const QString& title, const QString& text) {
            dialogs.questions.push_back({title, text});
            return dialogs.answer_yes;
        };
        s.ask_text = [this](QWidget*, const QString& title, const QString& prompt) {
            dialogs.prompts.push_back({title, prompt});
            return dialogs.typed;
        };
        s.pick_files = [this](QWidget*, const QString& title, const QString& filter,
                              const QString& pattern) {
            dialogs.pickers.push_back({title, filter + "|" + pattern});
            return dialogs.picked;
        };
        s.open_folder = [this](const std::string& path) {
            if (dialogs.open_fails) {
                throw std::runtime_error("no file manager");
            }
            dialogs.opened_folders.push_back(path);
        };
        window->desktop.open_web_page = [this](const QString& url) {
            dialogs.opened_urls.push_back(url.toStdString());
        };
        s.endpoints = [table = endpoints] { return table; };
        window->setGeometry(101, 57, 1051, 651);
        window->show();
        // The dashboard loads the release list on showing; its lines are not the tabs'.
        ASSERT_EVENTUALLY(log_text().contains("[System] Loaded 2 release versions successfully."));
        window->clear_logs();
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) != nullptr) {
                delete w;
            }
        }
        window.reset();
    }

    fs::path game_dir() const { return fs::path(dir.path().toStdString()) / "game"; }
    fs::path mods_dir() const { return game_dir() / "mods"; }
    fs::path packs_dir() const { return game_dir() / "resourcepacks"; }

    QString log_text() const { return window->txt_logs->toPlainText(); }
    // The console's lines after the greeting it starts with.
    std::vector<QString> log_lines() const {
        std::vector<QString> lines;
        for (const QString& line : log_text().split('\n', Qt::SkipEmptyParts)) {
            if (!line.startsWith("[NorvaneClient]")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The texts of the labels of one name among the items of an area, top to bottom.
    static std::vector<QString> texts_in(const ScrollableFrame* area, const char* label_name) {
        std::vector<QString> texts;
        for (QWidget* item : area->items()) {
            if (item->objectName() == label_name) {
                texts.push_back(static_cast<QLabel*>(item)->text());
            }
            for (auto* label : item->findChildren<QLabel*>(label_name)) {
                texts.push_back(label->text());
            }
        }
        return texts;
    }

    QDialog* error_dialog() const { return window->findChild<QDialog*>("error_dialog"); }
    QString error_message() const {
        QDialog* d = error_dialog();
        auto* label = d != nullptr ? d->findChild<WrapLabel*>("lbl_message") : nullptr;
        return label != nullptr ? label->text() : QString("<no error dialog>");
    }
    void dismiss_errors() const {
        for (auto* d : window->findChildren<QDialog*>("error_dialog")) {
            delete d;
        }
    }

    test::FakeModrinth modrinth;
    config::Endpoints endpoints = config::load_endpoints(modrinth.endpoints_json());
    QTemporaryDir dir;
    FakeServices fake;
    ScriptedDialogs dialogs;
    std::unique_ptr<ContentWindow> window;
};

}  // namespace norvane::ui::testing
