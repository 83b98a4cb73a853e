// The installed views of the mods and resource-packs tabs: the tab layout, the rows, and
// delete, rename, upload and open folder against a real game folder.
#include "content_window.h"
#include "support/eventually.h"

namespace norvane::ui::testing {
namespace {

// One tab's expectations: the three member pointers pick that tab's frame, sub-tab switch and
// search entry out of the window through `(*window).*member`, so a single loop checks the mods and
// resource-packs tabs alike.
struct TabTexts {
    Frame* NorvaneClientUI::*tab;
    SegmentedButton* NorvaneClientUI::*sub_tabs;
    QLineEdit* NorvaneClientUI::*entry;
    QString header;
    QString installed;
    QString browse;
    QString upload;
    QString open_folder;
    QString placeholder;
};

// Checks the layout only; nothing is written to disk, so every text and size comes from building
// the window.
TEST_F(ContentTabTest, BothTabsHaveTheirHeaderSwitchAndButtons) {
    const std::vector<TabTexts> tabs{
        {&NorvaneClientUI::tab_mods_frame, &NorvaneClientUI::mods_sub_tabs,
         &NorvaneClientUI::ent_mods_search, QString::fromUtf8("\U0001F9E9  MODS MANAGER"),
         "My Mods", "Get Mods", "Upload Mod (.jar)", "Open Mods Folder",
         "Search Fabric mods on Modrinth..."},
        {&NorvaneClientUI::tab_resourcepacks_frame, &NorvaneClientUI::packs_sub_tabs,
         &NorvaneClientUI::ent_packs_search, QString::fromUtf8("\U0001F3A8  RESOURCE PACKS"),
         "My Packs", "Get Resourcepacks", "Upload Pack (.zip)", "Open Resourcepacks Folder",
         "Search resourcepacks on Modrinth..."},
    };
    for (const TabTexts& t : tabs) {
        // Tags any failure with the tab's header, since both tabs run through the same assertions.
        SCOPED_TRACE(t.header.toStdString());
        Frame* tab = (*window).*t.tab;
        EXPECT_EQ(tab->findChild<QLabel*>("lbl_header")->text(), t.header);
        EXPECT_EQ(tab->findChild<Frame*>("frame_header")->height(), 55);
        SegmentedButton* sub = (*window).*t.sub_tabs;
        // The installed view is the one selected when the window is built; its segment carries the
        // highlight fill, while the browse segment keeps the plain fill and its own hover color.
        EXPECT_EQ(sub->get(), t.installed);
        // Stops the test before the browse segment is dereferenced twice below.
        ASSERT_NE(sub->segment(t.browse), nullptr);
        EXPECT_EQ(sub->segment(t.installed)->fill(), "#ff4500");
        EXPECT_EQ(sub->segment(t.browse)->fill(), "#121217");
        EXPECT_EQ(sub->segment(t.browse)->hover(), "#1b1b24");
        EXPECT_EQ(tab->findChild<Button*>("btn_upload")->text(), t.upload);
        EXPECT_EQ(tab->findChild<Button*>("btn_open_folder")->text(), t.open_folder);
        EXPECT_EQ(((*window).*t.entry)->placeholderText(), t.placeholder);
    }
    // Only the mods tab's search button is checked for its label and its 80 by 35 size.
    EXPECT_EQ(window->btn_mods_search->text(), "Search");
    EXPECT_EQ(window->btn_mods_search->size(), QSize(80, 35));
}

TEST_F(ContentTabTest, ShowingATabListsItsItemsOrTheEmptyText) {
    // Showing the tab creates the mods folder when it is missing, which the next line checks.
    window->switch_tab("mods");
    EXPECT_TRUE(fs::is_directory(mods_dir()));
    // With an empty folder the list holds a single empty-text label and no name rows.
    EXPECT_EQ(
        texts_in(window->mods_list_scrollable, "lbl_empty"),
        std::vector<QString>{"No mods installed. Go to 'Get Mods' to search and download some!"});
    window->switch_tab("resourcepacks");
    EXPECT_EQ(texts_in(window->packs_list_scrollable, "lbl_empty"),
              std::vector<QString>{"No resource packs installed. Use 'Get Resourcepacks' to "
                                   "search and download!"});

    // Only the lowercase ".jar" names are listed: Example.JAR and readme.txt are left out, so the
    // mods list below has two rows, Iris.jar first.
    for (const char* name : {"sodium.jar", "Iris.jar", "Example.JAR", "readme.txt"}) {
        write_file(mods_dir() / name, "x");
    }
    // Likewise pack.ZIP is left out, while pack.zip and the folder Faithful are listed, the folder
    // with a folder icon and the archive with a package icon.
    write_file(packs_dir() / "pack.zip", "x");
    write_file(packs_dir() / "pack.ZIP", "x");
    fs::create_directories(packs_dir() / "Faithful");
    // Switching back to a tab reads its folder again, so files written since the first visit show
    // up.
    window->switch_tab("mods");
    const QString puzzle = QString::fromUtf8("\U0001F9E9  ");
    EXPECT_EQ(texts_in(window->mods_list_scrollable, "lbl_name"),
              (std::vector<QString>{puzzle + "Iris.jar", puzzle + "sodium.jar"}));
    window->switch_tab("resourcepacks");
    EXPECT_EQ(texts_in(window->packs_list_scrollable, "lbl_name"),
              (std::vector<QString>{QString::fromUtf8("\U0001F4C1  Faithful"),
                                    QString::fromUtf8("\U0001F4E6  pack.zip")}));

    // The first row, Faithful, is the one whose height and delete and rename button styles are
    // checked.
    const QWidget* row = window->packs_list_scrollable->items().front();
    EXPECT_EQ(row->height(), 45);
    EXPECT_EQ(row->findChild<Button*>("btn_delete")->size(), QSize(65, 26));
    EXPECT_EQ(row->findChild<Button*>("btn_delete")->fill(), "#d63031");
    EXPECT_EQ(row->findChild<Button*>("btn_rename")->fill(), "#34495e");
}

TEST_F(ContentTabTest, DeleteAsksFirstThenRemovesLogsAndRefreshes) {
    write_file(mods_dir() / "sodium.jar", "x");
    write_file(packs_dir() / "Faithful" / "assets" / "a.png", "x");
    // Visiting both tabs builds the rows whose delete button is clicked below.
    window->switch_tab("mods");
    window->switch_tab("resourcepacks");

    // The row's button, answered "no": nothing happens.
    dialogs.answer_yes = false;
    // The fake dialog answers "no", so the question is asked and the file stays.
    window->mods_list_scrollable->items().front()->findChild<Button*>("btn_delete")->click();
    // The question may come after click() returns, hence the wait.
    ASSERT_EVENTUALLY_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, "Confirm Delete");
    EXPECT_EQ(dialogs.questions[0].text, "Are you sure you want to delete mod 'sodium.jar'?");
    EXPECT_TRUE(fs::exists(mods_dir() / "sodium.jar"));

    dialogs.answer_yes = true;
    // Kept to show that the confirmed delete refreshes the list exactly once.
    const int mods_before = window->mods_refreshes;
    window->mods_list_scrollable->items().front()->findChild<Button*>("btn_delete")->click();
    ASSERT_EVENTUALLY(!fs::exists(mods_dir() / "sodium.jar"));
    EXPECT_EQ(window->mods_refreshes, mods_before + 1);
    // After the refresh no name row remains; the empty-text label is not a name row.
    EXPECT_EQ(texts_in(window->mods_list_scrollable, "lbl_name").size(), 0u);

    // Called directly rather than through a row; Faithful is a folder with a file inside, and the
    // empty packs folder afterwards shows it went with its contents.
    window->delete_pack_file("Faithful");
    // The pack question names the entry without saying what kind it is, unlike the mod question
    // above.
    EXPECT_EQ(dialogs.questions.back().text, "Are you sure you want to delete 'Faithful'?");
    EXPECT_TRUE(fs::is_empty(packs_dir()));
    // Log lines reach the console after the delete returns, hence the wait.
    ASSERT_EVENTUALLY(log_text().contains("[System] Deleted resource pack: Faithful"));
    EXPECT_TRUE(log_text().contains("[System] Deleted mod: sodium.jar"));

    // Failures: the dialog, and no refresh.
    const int packs_before = window->packs_refreshes;
    // A name that does not exist makes the delete fail: an error dialog opens and the tab is not
    // refreshed.
    window->delete_pack_file("gone.zip");
    EXPECT_EQ(error_dialog()->windowTitle(), "Delete Error");
    EXPECT_TRUE(error_message().startsWith("Failed to delete gone.zip:\n"))
        << error_message().toStdString();
    // Closes the pack's dialog so the next error_message() reads the mod's.
    dismiss_errors();
    window->delete_mod_file("gone.jar");
    // The mod message puts the system's reason after the newline, while the pack message puts the
    // name before it.
    EXPECT_TRUE(error_message().startsWith("Failed to delete mod:\nNo such file"))
        << error_message().toStdString();
    EXPECT_EQ(window->packs_refreshes, packs_before);
}

// One rename attempt: `mods` picks the folder and the rename method, and a `typed` of nullopt
// means the prompt was cancelled.
struct RenameCase {
    bool mods;
    std::string old_name;
    std::optional<QString> typed;
    std::string expected;  // empty: nothing happens; "error": the Rename Error dialog
};

TEST_F(ContentTabTest, RenameAppliesTheNameRuleOrShowsRenameError) {
    write_file(mods_dir() / "old.jar", "mod");
    write_file(mods_dir() / "taken.jar", "taken");
    write_file(packs_dir() / "pack.zip", "pack");
    fs::create_directories(packs_dir() / "Pack 1.2");
    fs::create_directories(packs_dir() / "Faithful");
    // Run in order over one folder, so every failing old.jar case comes before the one that moves
    // it to Better.jar. Traced: " Better " is trimmed and gets the old ".jar" suffix; "new" on
    // pack.zip gives new.zip; "Other" on the folder "Pack 1.2" keeps the text after its last dot,
    // giving Other.2; "taken" clashes with taken.jar; names with "..", a slash or only a space are
    // refused; an empty name does nothing.
    const std::vector<RenameCase> cases{
        {true, "old.jar", std::nullopt, ""},         {true, "old.jar", "", ""},
        {true, "old.jar", "taken", "error"},         {true, "old.jar", "../escaped", "error"},
        {true, "old.jar", "sub/inner.jar", "error"}, {false, "Faithful", "..", "error"},
        {false, "Faithful", " ", "error"},           {true, "old.jar", " Better ", "Better.jar"},
        {false, "pack.zip", "new", "new.zip"},       {false, "Pack 1.2", "Other", "Other.2"},
    };
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.old_name + " <- " + (c.typed ? c.typed->toStdString() : "(cancel)"));
        const fs::path folder = c.mods ? mods_dir() : packs_dir();
        // Counting the game folder's top-level entries before and after shows that a refused name
        // created nothing there.
        const auto entries_before =
            std::distance(fs::directory_iterator(game_dir()), fs::directory_iterator());
        const int refreshes = c.mods ? window->mods_refreshes : window->packs_refreshes;
        // What the fake prompt returns for this case.
        dialogs.typed = c.typed;
        if (c.mods) {
            window->rename_mod_file(c.old_name);
        } else {
            window->rename_pack_file(c.old_name);
        }
        // The prompt is shown in every case, a cancelled one included.
        EXPECT_EQ(dialogs.prompts.back().title, c.mods ? "Rename Mod" : "Rename Pack");
        EXPECT_EQ(dialogs.prompts.back().text, c.mods ? "Enter new filename:" : "Enter new name:");
        if (c.expected.empty() || c.expected == "error") {
            EXPECT_TRUE(fs::exists(folder / c.old_name));
            EXPECT_EQ(std::distance(fs::directory_iterator(game_dir()), fs::directory_iterator()),
                      entries_before);
            EXPECT_EQ(c.mods ? window->mods_refreshes : window->packs_refreshes, refreshes);
            // A dialog opens only for the "error" cases; a cancel or an empty name ends quietly.
            EXPECT_EQ(error_dialog() != nullptr, c.expected == "error");
            if (c.expected == "error") {
                EXPECT_EQ(error_dialog()->windowTitle(), "Rename Error");
                EXPECT_TRUE(error_message().startsWith(c.mods ? "Failed to rename mod:\n"
                                                              : "Failed to rename pack:\n"));
                // Closed so the next case's check for a dialog starts from none.
                dismiss_errors();
            }
        } else {
            EXPECT_FALSE(fs::exists(folder / c.old_name));
            EXPECT_TRUE(fs::exists(folder / c.expected));
            EXPECT_EQ(c.mods ? window->mods_refreshes : window->packs_refreshes, refreshes + 1);
        }
    }
    // The clash left taken.jar's content as it was, and Better.jar holds old.jar's bytes, so the
    // rename moved the file rather than writing a new one.
    EXPECT_EQ(read_file(mods_dir() / "taken.jar"), "taken");
    EXPECT_EQ(read_file(mods_dir() / "Better.jar"), "mod");
    // Waited for since log lines reach the console after the rename returns.
    ASSERT_EVENTUALLY(log_text().contains("[System] Renamed pack 'Pack 1.2' to 'Other.2'"));
    EXPECT_TRUE(log_text().contains("[System] Renamed mod 'old.jar' to 'Better.jar'"));
    EXPECT_TRUE(log_text().contains("[System] Renamed pack 'pack.zip' to 'new.zip'"));
}

TEST_F(ContentTabTest, UploadCopiesEachFileLogsEachAndRefreshesOnce) {
    // The picked files sit in the temporary folder, outside the mods folder.
    const fs::path downloads = fs::path(dir.path().toStdString()) / "downloads";
    write_file(downloads / "a.jar", "A");
    write_file(downloads / "b.jar", "B");
    write_file(mods_dir() / "inside.jar", "inside");
    const auto qpath = [](const fs::path& p) { return QString::fromStdString(p.string()); };

    // Nothing chosen: nothing happens.
    window->upload_mod_files();
    // With nothing picked the picker is still shown once, with its title and a
    // "description|pattern" filter, and no refresh follows.
    ASSERT_EQ(dialogs.pickers.size(), 1u);
    EXPECT_EQ(dialogs.pickers[0].title, "Select Mod Files");
    EXPECT_EQ(dialogs.pickers[0].text, "Java Archive (.jar)|*.jar");
    EXPECT_EQ(window->mods_refreshes, 0);

    // The missing middle file fails on its own; the files on either side of it are still copied.
    dialogs.picked = {qpath(downloads / "a.jar"), qpath(downloads / "missing.jar"),
                      qpath(downloads / "b.jar")};
    window->upload_mod_files();
    EXPECT_EQ(read_file(mods_dir() / "a.jar"), "A");
    EXPECT_EQ(read_file(mods_dir() / "b.jar"), "B");
    // Three picked files give one refresh, after the whole batch.
    EXPECT_EQ(window->mods_refreshes, 1);
    ASSERT_EVENTUALLY(log_text().contains("[System] Uploaded mod: b.jar"));
    const std::vector<QString> lines = log_lines();
    // One log line per picked file, in the order picked, the failure as an error line.
    ASSERT_EQ(lines.size(), 3u) << log_text().toStdString();
    EXPECT_EQ(lines[0], "[System] Uploaded mod: a.jar");
    EXPECT_TRUE(lines[1].startsWith("[System Error] Failed to upload 'missing.jar': "));
    EXPECT_EQ(lines[2], "[System] Uploaded mod: b.jar");

    // Every copy fails (a file onto itself among them): no refresh, the file unchanged.
    dialogs.picked = {qpath(mods_dir() / "inside.jar"), qpath(downloads / "missing.jar")};
    // Copying inside.jar onto itself fails like the missing file; with no copy succeeding, the
    // refresh count stays at 1.
    window->upload_mod_files();
    EXPECT_EQ(window->mods_refreshes, 1);
    EXPECT_EQ(read_file(mods_dir() / "inside.jar"), "inside");
    // Five lines: the three from before and one error per file of this batch, inside.jar's first.
    ASSERT_EVENTUALLY_EQ(log_lines().size(), 5u);
    EXPECT_TRUE(log_lines()[3].startsWith("[System Error] Failed to upload 'inside.jar': "));

    write_file(downloads / "pack.zip", "P");
    dialogs.picked = {qpath(downloads / "pack.zip")};
    // The packs upload follows the same steps with its own picker title, filter and log text.
    window->upload_pack_files();
    EXPECT_EQ(dialogs.pickers.back().title, "Select Resource Packs");
    EXPECT_EQ(dialogs.pickers.back().text, "ZIP Archives (.zip)|*.zip");
    EXPECT_EQ(read_file(packs_dir() / "pack.zip"), "P");
    EXPECT_EQ(window->packs_refreshes, 1);
    ASSERT_EVENTUALLY(log_text().contains("[System] Uploaded resource pack: pack.zip"));
}

TEST_F(ContentTabTest, OpenFolderCreatesTheFolderAndReportsFailures) {
    // The folder is created before it is opened, and the fake opener records the path it was
    // given.
    window->open_resourcepacks_folder();
    EXPECT_TRUE(fs::is_directory(packs_dir()));
    EXPECT_EQ(dialogs.opened_folders, std::vector<std::string>{packs_dir().string()});

    // With the opener failing, the folder is still created and the failure's reason follows "Could
    // not open directory: " in a Folder Error dialog.
    dialogs.open_fails = true;
    window->open_mods_folder();
    EXPECT_TRUE(fs::is_directory(mods_dir()));
    EXPECT_EQ(error_dialog()->windowTitle(), "Folder Error");
    EXPECT_EQ(error_message(), "Could not open directory: no file manager");
}

}  // namespace
}  // namespace norvane::ui::testing
