// The settings tab on the offscreen platform: fields from the configuration, the pickers,
// the memory slider and saving with its check.
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "screens_window.h"

namespace norvane::ui::testing {
namespace {

namespace fs = std::filesystem;

// Fixture on top of ScreensTest that adds two helpers: one opens the window already switched to
// the settings tab, the other clicks a named button.
class SettingsTabTest : public ScreensTest {
  protected:
    // The reference returned lets a test read the tab's widgets directly. The fixture's `window`
    // points at the same window, as the blank-folder test's use of it shows.
    TestWindow& open_settings() {
        TestWindow& w = open_window();
        w.switch_tab("settings");
        return w;
    }
    // The button is looked up by object name. The ASSERT_NE only ends this helper, not the calling
    // test, and it streams the name so a failure says which button was missing.
    void click(const char* button) {
        auto* b = window->findChild<Button*>(button);
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

// Each case edits the fixture's configuration and then opens a fresh window on it. The range
// checks show the slider is 1 to 8 GB whatever is stored, and that a missing jvm_ram reads as 4.
TEST_F(SettingsTabTest, FieldsStartFromTheConfigurationOrTheirDefaults) {
    struct Case {
        const char* name;
        config::Record stored;  // merged over the fixture's configuration; null removes
        QString dir, ram_title, java;
        int slider;
    };
    const std::vector<Case> cases{
        {"stored values",
         {{"minecraft_dir", "/srv/mc"}, {"jvm_ram", 6}, {"java_path", "/opt/jdk/bin/java"}},
         "/srv/mc",
         "RAM Allocation: 6 GB",
         "/opt/jdk/bin/java",
         6},
        {"missing keys",
         {{"minecraft_dir", nullptr}, {"jvm_ram", nullptr}, {"java_path", nullptr}},
         "",
         "RAM Allocation: 4 GB",
         "",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null value erases the key, so the window sees it as absent rather than as a null
        // entry.
        for (const auto& [key, value] : c.stored.items()) {
            if (value.is_null()) {
                fake.config.erase(key);
            } else {
                fake.config[key] = value;
            }
        }
        TestWindow& w = open_settings();
        EXPECT_EQ(w.ent_mc_dir->text(), c.dir);
        EXPECT_EQ(w.lbl_ram_title->text(), c.ram_title);
        EXPECT_EQ(w.slider_ram->value(), c.slider);
        EXPECT_EQ(w.ent_java_path->text(), c.java);
        EXPECT_EQ(w.ent_java_path->placeholderText(), "Autodetected java runtime...");
        EXPECT_EQ(w.slider_ram->minimum(), 1);
        EXPECT_EQ(w.slider_ram->maximum(), 8);
        // TearDown closes this case's window so the next case opens a new one. The configuration
        // edits carry over, but each case sets or erases all three keys anyway.
        TearDown();
    }
}

// Moving the slider only relabels it; the values reach the store only through the save button.
TEST_F(SettingsTabTest, SliderAtTheFarRightSavesEightAndTrimmedPaths) {
    TestWindow& w = open_settings();
    w.slider_ram->setValue(w.slider_ram->maximum());
    EXPECT_EQ(w.lbl_ram_title->text(), "RAM Allocation: 8 GB");
    EXPECT_EQ(save_count(), 0u);  // moving the slider stores nothing

    w.ent_mc_dir->setText("  /data/new game  ");
    w.ent_java_path->clear();
    click("btn_save_settings");

    // The saved folder has its outer spaces trimmed while the entry keeps them. An empty java
    // entry is stored as an empty string, not removed.
    ASSERT_EQ(save_count(), 1u);
    const config::Record saved = last_save();
    EXPECT_EQ(saved["minecraft_dir"], "/data/new game");
    // Checks the JSON type as well as the value, so a string "8" or a floating 8.0 would fail
    // here.
    EXPECT_TRUE(saved["jvm_ram"].is_number_integer());
    EXPECT_EQ(saved["jvm_ram"], 8);
    EXPECT_EQ(saved["java_path"], "");
    // The entry keeps what was typed.
    EXPECT_EQ(w.ent_mc_dir->text(), "  /data/new game  ");
    EXPECT_EQ(dialog(), std::make_pair(QString("Settings Saved"),
                                       QString("Launcher settings have been successfully "
                                               "updated.")));
    EXPECT_TRUE(wait_for_line("[System] Settings saved successfully."));
    // The stored folder at the start, then the new one, checked before it was stored.
    EXPECT_EQ(script->folders_initialized,
              (std::vector<std::string>{"/games/mc", "/data/new game"}));
}

// Both an empty entry and one of spaces and a tab are refused. Each attempt ends with TearDown and
// a reopen so the next one starts from a fresh window.
TEST_F(SettingsTabTest, BlankGameFolderIsRefusedAndNothingIsStored) {
    open_settings();
    for (const QString& text : {QString(""), QString("   \t ")}) {
        SCOPED_TRACE(text.toStdString());
        window->ent_mc_dir->setText(text);
        click("btn_save_settings");
        EXPECT_EQ(dialog(), std::make_pair(QString("Validation Error"),
                                           QString("Minecraft Path cannot be empty!")));
        TearDown();
        open_settings();
    }
    // The blank entries never reach the folder setup: the only calls recorded are the ones each
    // window start makes with the stored folder.
    EXPECT_EQ(save_count(), 0u);
    for (const std::string& dir : script->folders_initialized) {
        EXPECT_EQ(dir, "/games/mc");  // only the stored folder, at each start
    }
}

// The check of the real program: the folder and its sub-folders are made, and writing there
// leaves nothing behind; a folder that cannot be made is refused, naming it and the cause.
TEST_F(SettingsTabTest, SavingANewFolderCreatesItWithTheStandardSubFoldersOrRefusesIt) {
    // The game folder lies two levels below the temporary root, so both levels must be created. A
    // plain file at the root is used later as a parent that no folder can be made under.
    QTemporaryDir temp;
    const fs::path root(temp.path().toStdString());
    const fs::path game = root / "new" / "game";
    std::ofstream(root / "a-file") << "in the way";
    // The real check runs for every folder except the stored one, so each window start leaves the
    // disk untouched.
    script->initialize_folders_hook = [](const std::string& dir) {
        if (dir != "/games/mc") {
            config::check_game_folder(dir);
        }
    };
    TestWindow& w = open_settings();
    w.ent_mc_dir->setText(QString::fromStdString(game.string()));
    click("btn_save_settings");
    EXPECT_EQ(dialog().first, "Settings Saved");
    ASSERT_EQ(save_count(), 1u);
    for (const char* sub : {"saves", "mods", "resourcepacks", "shaderpacks", "config"}) {
        EXPECT_TRUE(fs::is_directory(game / sub)) << sub;
    }
    // Exactly five entries means the write check removed whatever it wrote.
    EXPECT_EQ(std::distance(fs::directory_iterator(game), {}), 5);

    // The save count carries over TearDown, so it still reading 1 afterwards shows the refused
    // folder was not stored.
    TearDown();
    open_settings();
    // Creation fails at the file standing in the way. Only the prefix up to its path is checked,
    // because the system's cause text that follows varies.
    const fs::path blocked = root / "a-file" / "game";
    window->ent_mc_dir->setText(QString::fromStdString(blocked.string()));
    click("btn_save_settings");
    const auto [title, message] = dialog();
    EXPECT_EQ(title, "Validation Error");
    EXPECT_TRUE(message.startsWith(
        QString::fromStdString("The game folder cannot be used.\nCannot create the folder " +
                               (root / "a-file").string() + ": ")))
        << message.toStdString();
    EXPECT_EQ(save_count(), 1u);
}

// The hook throws only for /ro/game. The dialog repeats the exception text under a fixed first
// line.
TEST_F(SettingsTabTest, AFolderThatCannotBeUsedIsRefusedAndNothingIsStored) {
    script->initialize_folders_hook = [](const std::string& dir) {
        if (dir == "/ro/game") {
            throw std::runtime_error("Cannot write in the folder /ro/game: Read-only file system");
        }
    };
    TestWindow& w = open_settings();
    w.ent_mc_dir->setText("/ro/game");
    w.slider_ram->setValue(7);
    click("btn_save_settings");
    EXPECT_EQ(dialog(), std::make_pair(QString("Validation Error"),
                                       QString("The game folder cannot be used.\nCannot write in "
                                               "the folder /ro/game: Read-only file system")));
    // The slider was moved to 7, yet jvm_ram stays 4: a refused folder drops the whole save, the
    // RAM value included.
    EXPECT_EQ(save_count(), 0u);
    EXPECT_EQ(w.config_data["minecraft_dir"], "/games/mc");
    EXPECT_EQ(w.config_data["jvm_ram"], 4);
    // The console is let to settle first, so a late success line would still be caught.
    settle();
    EXPECT_FALSE(console_has("[System] Settings saved successfully."));
}

// Each picker fake hands out queued answers, an empty one first to act as a cancel. It also
// records what it was called with.
TEST_F(SettingsTabTest, PickersReplaceTheEntryOrLeaveItWhenCancelled) {
    TestWindow& w = open_settings();
    std::deque<QString> folders{"", "/picked/folder"};
    std::vector<QString> folder_starts;
    w.desktop.pick_folder = [&](QWidget*, const QString& start) {
        folder_starts.push_back(start);
        const QString next = folders.front();
        folders.pop_front();
        return next;
    };
    std::deque<QString> files{"", "/picked/bin/java"};
    std::vector<std::pair<QString, QString>> file_calls;
    w.desktop.pick_open_file = [&](QWidget*, const QString& title, const QString& filters) {
        file_calls.emplace_back(title, filters);
        const QString next = files.front();
        files.pop_front();
        return next;
    };
    // Set beforehand so a cancelled file pick can be seen leaving the entry as it was.
    w.ent_java_path->setText("/old/java");

    click("btn_browse_mc_dir");
    EXPECT_EQ(w.ent_mc_dir->text(), "/games/mc");  // cancelled
    click("btn_browse_mc_dir");
    EXPECT_EQ(w.ent_mc_dir->text(), "/picked/folder");
    // Both picks start from /games/mc, which the entry held at each click since the first pick was
    // cancelled.
    EXPECT_EQ(folder_starts, (std::vector<QString>{"/games/mc", "/games/mc"}));

    click("btn_browse_java_path");
    EXPECT_EQ(w.ent_java_path->text(), "/old/java");  // cancelled
    click("btn_browse_java_path");
    EXPECT_EQ(w.ent_java_path->text(), "/picked/bin/java");
    ASSERT_EQ(file_calls.size(), 2u);
    EXPECT_EQ(file_calls[0].first, "Select Java Executable");
    EXPECT_EQ(file_calls[0].second, "Executable Files (*.exe);;All Files (*.*)");
    EXPECT_EQ(save_count(), 0u);  // neither picker stores anything
}

TEST_F(SettingsTabTest, TextsOfTheTab) {
    TestWindow& w = open_settings();
    QStringList texts;
    for (QLabel* label : w.tab_settings_frame->findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (const char* expected :
         {"LAUNCHER SETTINGS", "Minecraft Path:",
          "Java Executable Path (optional \u2014 leave blank for autodetect):"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_EQ(w.findChild<Button*>("btn_browse_mc_dir")->text(), "Browse");
    EXPECT_EQ(w.findChild<Button*>("btn_browse_java_path")->text(), "Browse File");
    EXPECT_EQ(w.findChild<Button*>("btn_save_settings")->text(), "Save Settings");
}

}  // namespace
}  // namespace norvane::ui::testing
