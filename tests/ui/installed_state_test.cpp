// What Modrinth knows about the installed content, in the window: installed cards, updates in
// the installed views, and the required dependencies of a mod installed from the versions
// dialog, against the loopback Modrinth catalogue and a real game folder.
#include <QPointer>
#include <cctype>

#include "content_window.h"
#include "net/hash.h"

namespace norvane::ui::testing {
namespace {

using test::FakeModrinth;
using test::Faults;
using test::HttpRequest;
using test::HttpResponse;
using Json = nlohmann::ordered_json;

constexpr const char* kXaero = "1bokaNcj";  // the first hit of the search fixture
constexpr const char* kFabricApi = "P7dR8mSH";
// Deadline of a wait for workers and the fake: generous, for a busy machine.
constexpr int kWaitMs = 30000;

// The "hits" array of the saved search response, the same cards the search tab shows.
Json fixture_hits() {
    return Json::parse(FakeModrinth::fixture("modrinth/v2_search.xaero.json"))["hits"];
}

// True once the condition holds; false at the deadline.
template <typename Condition>
bool eventually(Condition condition) {
    // qWaitFor keeps processing events while it polls, so worker results and server replies can
    // arrive during the wait.
    return QTest::qWaitFor(condition, kWaitMs);
}

class InstalledStateTest : public ContentTabTest {
  protected:
    // Both projects are registered before each test; each test adds the versions it needs.
    InstalledStateTest() {
        modrinth.add_project({kXaero, "xaeros-minimap", "Xaero's Minimap"});
        modrinth.add_project({kFabricApi, "fabric-api", "Fabric API"});
    }

    // Number of requests the server recorded for this path, used to tell whether the window asked
    // the catalogue again.
    std::size_t posts_to(const char* path) const { return modrinth.server().request_count(path); }
    // The row of an installed file.
    QWidget* row_of(ScrollableFrame* list, const std::string& name) const {
        // Rows are matched on their "entry_name" property, the installed file's name; null when no
        // row has it.
        for (QWidget* row : list->items()) {
            if (row->property("entry_name").toString().toStdString() == name) {
                return row;
            }
        }
        return nullptr;
    }
    Button* update_button(const std::string& name) const {
        QWidget* row = row_of(window->mods_list_scrollable, name);
        // Null when the file has no row or its row offers no update, which the tests read as "no
        // update shown".
        return row != nullptr ? row->findChild<Button*>("btn_update") : nullptr;
    }
    Button* card_button(ScrollableFrame* area, std::size_t card) const {
        // at() throws when fewer cards than asked for are listed.
        return area->items().at(card)->findChild<Button*>("btn_install");
    }
    QWidget* update_bar() const {
        // The bar is the parent of the "frame_updates" frame; its visibility tells whether any
        // update is offered.
        return window->frame_my_mods->findChild<Frame*>("frame_updates")->parentWidget();
    }
    QDialog* versions_dialog() const { return window->findChild<QDialog*>("versions_dialog"); }
    // The one version of Xaero's Minimap, with these dependencies.
    void add_minimap(Json dependencies) {
        // The version's bytes are the file content, so a file in the mods folder holding "xaero"
        // has the same digest and is recognised as this version whatever its name.
        modrinth.add_version({.id = "XAEv0001",
                              .project_id = kXaero,
                              .name = "Xaero 23",
                              .filename = "xaeros-minimap-23.jar",
                              .bytes = "xaero",
                              .dependencies = std::move(dependencies)});
    }
    // Opens the versions dialog of the first hit (Xaero's Minimap, one version in the
    // catalogue) and presses Install on its row; the dialog, or null when it did not list.
    QPointer<QDialog> install_from_dialog() {
        window->show_modrinth_versions_dialog(fixture_hits()[0], "mod");
        QPointer<QDialog> dialog = versions_dialog();
        const auto rows = [&] {
            return dialog ? dialog->findChild<ScrollableFrame*>("versions_list")->items().size()
                          : 0u;
        };
        // Waits for the single catalogue version to be listed; ADD_FAILURE records a non-fatal
        // failure because a fatal gtest assertion cannot be used in a function that returns a
        // value.
        if (!eventually([&] { return rows() == 1u; })) {
            ADD_FAILURE() << "rows listed: " << rows();
            return nullptr;
        }
        dialog->findChild<Button*>("btn_install_version")->click();
        return dialog;
    }
    bool logged(const QString& line) const {
        const auto lines = log_lines();
        // Only a whole log line counts; a line that merely contains the text does not.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(InstalledStateTest, CardsOfInstalledProjectsSayInstalledAndStillOpenTheDialog) {
    add_minimap(Json::array());
    modrinth.add_project({"PACK0001", "faithful", "Faithful", "resourcepack"});
    modrinth.add_version({.id = "PACKv001",
                          .project_id = "PACK0001",
                          .name = "Faithful 1",
                          .loader = "minecraft",
                          .filename = "faithful.zip",
                          .bytes = "faithful"});
    // Same bytes as the catalogue version under another name, so only a digest lookup can match
    // it.
    write_file(mods_dir() / "my-minimap.jar", "xaero");  // renamed: known by its digest
    write_file(packs_dir() / "faithful-renamed.zip", "faithful");
    // A directory inside the packs folder, which must not be hashed or sent in any lookup.
    fs::create_directories(packs_dir() / "Folder pack");

    window->switch_tab("mods");
    // Showing the mods tab sends one digest lookup for the installed files.
    ASSERT_TRUE(eventually([&] { return posts_to(FakeModrinth::kVersionFilesPath) == 1u; }))
        << posts_to(FakeModrinth::kVersionFilesPath);
    window->display_mods_search_results(fixture_hits());
    ScrollableFrame* cards = window->mods_search_scrollable;
    ASSERT_TRUE(eventually([&] { return card_button(cards, 0)->text() == QString("Installed"); }))
        << card_button(cards, 0)->text().toStdString();
    EXPECT_EQ(card_button(cards, 1)->text(), "Install");
    // An installed card is drawn with a different fill from an installable one.
    EXPECT_NE(card_button(cards, 0)->fill(), card_button(cards, 1)->fill());
    // An "Installed" card still opens the versions dialog; it is deleted here to clear it away.
    card_button(cards, 0)->click();
    ASSERT_NE(versions_dialog(), nullptr);
    delete versions_dialog();

    // The answer stands while the folder stays as it was; a change asks again.
    window->switch_mods_sub_tab("My Mods");
    window->switch_tab("mods");
    EXPECT_EQ(posts_to(FakeModrinth::kVersionFilesPath), 1u);
    fs::remove(mods_dir() / "my-minimap.jar");
    window->switch_tab("mods");
    ASSERT_TRUE(eventually([&] { return card_button(cards, 0)->text() == QString("Install"); }))
        << card_button(cards, 0)->text().toStdString();
    // With the only mod gone the card reverts to Install without a new lookup, since there is no
    // file to hash.
    EXPECT_EQ(posts_to(FakeModrinth::kVersionFilesPath), 1u);  // no file left, nothing to ask

    // Resource packs: the same in their folder; a sub-folder is never looked up.
    window->switch_tab("resourcepacks");
    Json hits = Json::array(
        {{{"project_id", "PACK0001"}, {"title", "Faithful"}, {"project_type", "resourcepack"}}});
    window->display_packs_search_results(hits);
    ASSERT_TRUE(eventually([&] {
        return card_button(window->packs_search_scrollable, 0)->text() == QString("Installed");
    })) << card_button(window->packs_search_scrollable, 0)->text().toStdString();
    // The packs folder adds exactly one lookup, and every lookup carries one hash: one mod file,
    // then one pack file, never the sub-folder.
    ASSERT_EQ(posts_to(FakeModrinth::kVersionFilesPath), 2u);
    for (const HttpRequest& r : modrinth.server().requests()) {
        if (r.path == FakeModrinth::kVersionFilesPath) {
            EXPECT_EQ(Json::parse(r.body)["hashes"].size(), 1u) << r.body;
        }
        // The update query for the pack's digest is sent without a "loaders" field.
        if (r.path == FakeModrinth::kVersionFilesUpdatePath &&
            Json::parse(r.body)["hashes"][0] == net::sha1_hex("faithful")) {
            EXPECT_FALSE(Json::parse(r.body).contains("loaders"));
        }
    }
}

TEST_F(InstalledStateTest, OutdatedFilesCanBeUpdatedOneByOneOrAllAtOnce) {
    // a and b have a newer version than the installed one; c is up to date.
    for (const std::string letter : {"a", "b", "c"}) {
        // Project ids are the letter upper-cased and repeated eight times, so "a" gives "AAAAAAAA"
        // and its version 2 is "AAAAAAAA2".
        const std::string project(8, static_cast<char>(std::toupper(letter[0])));
        modrinth.add_project({project, letter, project});
        // Projects a and b get versions 1 and 2, with later publish times for higher numbers; c
        // gets version 1 only.
        const int newest = letter == "c" ? 1 : 2;
        for (int number = 1; number <= newest; ++number) {
            const std::string n = std::to_string(number);
            modrinth.add_version({.id = project + n,
                                  .project_id = project,
                                  .name = letter + " " + n,
                                  .date_published = "2023-0" + n + "-01T00:00:00Z",
                                  .filename = letter + "-" + n + ".jar",
                                  .bytes = letter + " " + n});
        }
        // Version 1 is installed for each project, so a and b are behind and c is current.
        write_file(mods_dir() / (letter + "-1.jar"), letter + " 1");
    }
    // Content that matches no catalogue version, so it gets no update button and is left out of
    // the update query.
    write_file(mods_dir() / "homemade.jar", "made here");

    window->switch_tab("mods");
    ASSERT_TRUE(eventually([&] {
        return update_button("a-1.jar") != nullptr && update_button("b-1.jar") != nullptr;
    }));
    EXPECT_EQ(update_button("c-1.jar"), nullptr);
    EXPECT_EQ(update_button("homemade.jar"), nullptr);
    EXPECT_EQ(update_button("a-1.jar")->text(), "Update");
    EXPECT_EQ(update_button("a-1.jar")->size(), QSize(65, 26));
    EXPECT_TRUE(update_bar()->isVisible());
    EXPECT_EQ(window->frame_my_mods->findChild<QLabel*>("lbl_updates")->text(),
              "2 updates available");
    // One update query covers all recognised files at once: three hashes, and the loader and game
    // version filters.
    ASSERT_EQ(posts_to(FakeModrinth::kVersionFilesUpdatePath), 1u);
    for (const HttpRequest& r : modrinth.server().requests()) {
        if (r.path == FakeModrinth::kVersionFilesUpdatePath) {
            const Json body = Json::parse(r.body);
            EXPECT_EQ(body["hashes"].size(), 3u);  // the known files only
            EXPECT_EQ(body["loaders"], Json::array({"fabric"}));
            EXPECT_EQ(body["game_versions"], Json::array({"1.20.1"}));
        }
    }

    // A download that fails keeps the old file and says so.
    modrinth.server().route(
        "GET", modrinth.file_path("AAAAAAAA2"),
        [](const HttpRequest&) { return HttpResponse::text(200, "a 2"); },
        Faults{.corrupt_times = 1});
    update_button("a-1.jar")->click();
    ASSERT_TRUE(eventually([&] { return error_dialog() != nullptr; }));
    EXPECT_EQ(error_dialog()->windowTitle(), "Update Failed");
    EXPECT_TRUE(error_message().startsWith("Failed to update a-1.jar:\nSHA-512 mismatch"))
        << error_message().toStdString();
    dismiss_errors();
    // Too long for the dialog, the message is also logged whole (after the dialog showed).
    ASSERT_TRUE(eventually([&] { return log_text().contains("[System Error] Update Failed: "); }));
    // The failed update leaves the old file in place and writes no new one.
    EXPECT_EQ(read_file(mods_dir() / "a-1.jar"), "a 1");
    EXPECT_FALSE(fs::exists(mods_dir() / "a-2.jar"));
    // After the failure the button comes back enabled so the update can be tried again.
    ASSERT_TRUE(eventually([&] {
        return update_button("a-1.jar") != nullptr && update_button("a-1.jar")->isEnabled();
    }));

    // One file, then the rest.
    window->clear_logs();
    update_button("a-1.jar")->click();
    ASSERT_TRUE(
        eventually([&] { return row_of(window->mods_list_scrollable, "a-2.jar") != nullptr; }));
    EXPECT_EQ(read_file(mods_dir() / "a-2.jar"), "a 2");
    EXPECT_FALSE(fs::exists(mods_dir() / "a-1.jar"));
    // A successful update writes a single log line naming the old and the new file.
    EXPECT_EQ(log_lines(), std::vector<QString>{"[System] Updated mod 'a-1.jar' to 'a-2.jar'"});
    ASSERT_TRUE(eventually([&] {
        return window->frame_my_mods->findChild<QLabel*>("lbl_updates")->text() ==
               QString("1 update available");
    })) << window->frame_my_mods->findChild<QLabel*>("lbl_updates")->text().toStdString();
    // Update All updates the one file still behind, b, and the bar hides once no update is left.
    window->frame_my_mods->findChild<Button*>("btn_update_all")->click();
    ASSERT_TRUE(
        eventually([&] { return row_of(window->mods_list_scrollable, "b-2.jar") != nullptr; }));
    EXPECT_FALSE(fs::exists(mods_dir() / "b-1.jar"));
    ASSERT_TRUE(eventually([&] { return !update_bar()->isVisible(); }));
    EXPECT_EQ(update_button("a-2.jar"), nullptr);

    // Asked once a showing: the refreshes after the updates did not ask again; showing the
    // view again does.
    EXPECT_EQ(posts_to(FakeModrinth::kVersionFilesUpdatePath), 1u);
    // Switching away and back to My Mods counts as a new showing and sends a second update query.
    window->switch_mods_sub_tab("Get Mods");
    window->switch_mods_sub_tab("My Mods");
    ASSERT_TRUE(eventually([&] { return posts_to(FakeModrinth::kVersionFilesUpdatePath) == 2u; }))
        << posts_to(FakeModrinth::kVersionFilesUpdatePath);
}

TEST_F(InstalledStateTest, AModIsInstalledWithItsRequiredDependency) {
    // Only the required dependency is installed; the optional one is skipped, as the three log
    // lines below show.
    add_minimap({FakeModrinth::dependency("required", kFabricApi),
                 FakeModrinth::dependency("optional", "OPTIONAL")});
    modrinth.add_version({.id = "FAPIv001",
                          .project_id = kFabricApi,
                          .name = "Fabric API",
                          .filename = "fabric-api-0.92.jar",
                          .bytes = "fabric api"});

    QPointer<QDialog> dialog = install_from_dialog();
    ASSERT_NE(dialog, nullptr);
    // After a fully successful install the dialog closes itself, which the guarded pointer shows
    // by turning null.
    ASSERT_TRUE(eventually([&] { return dialog.isNull(); }));

    EXPECT_EQ(read_file(mods_dir() / "xaeros-minimap-23.jar"), "xaero");
    EXPECT_EQ(read_file(mods_dir() / "fabric-api-0.92.jar"), "fabric api");
    EXPECT_EQ(log_lines(),
              (std::vector<QString>{"[System] Downloading specific version 'Xaero 23' for 'Xaero's "
                                    "Minimap'...",
                                    "[System] Successfully installed mod: xaeros-minimap-23.jar",
                                    "[System] Installed required dependency Fabric API: "
                                    "fabric-api-0.92.jar"}));
    // The dependency also appears as a row in the installed list.
    ASSERT_TRUE(eventually(
        [&] { return row_of(window->mods_list_scrollable, "fabric-api-0.92.jar") != nullptr; }));
}

TEST_F(InstalledStateTest, AMissingDependencyLeavesTheModAndTheDialogSaysWhy) {
    modrinth.add_project({"BADMOD01", "bad-mod", "Bad Mod"});
    modrinth.add_version({.id = "BADv0001",
                          .project_id = "BADMOD01",
                          .name = "Bad",
                          .filename = "bad-mod.jar",
                          .bytes = "bad mod"});
    add_minimap({FakeModrinth::dependency("required", kFabricApi),
                 FakeModrinth::dependency("incompatible", "BADMOD01")});
    // Listing Fabric API's versions answers 500, so the required dependency cannot be installed.
    modrinth.server().route("GET", "/api/v2/project/P7dR8mSH/version",
                            [](const HttpRequest&) { return HttpResponse::json(500, "{}"); });
    // An installed copy of the mod that the minimap declares incompatible, which triggers the
    // warning.
    write_file(mods_dir() / "bad-mod.jar", "bad mod");

    QPointer<QDialog> dialog = install_from_dialog();
    ASSERT_NE(dialog, nullptr);
    Button* install = dialog->findChild<Button*>("btn_install_version");
    auto* status = dialog->findChild<QLabel*>("lbl_status");
    ASSERT_TRUE(eventually(
        [&] { return status->text().startsWith("Installed xaeros-minimap-23.jar, but"); }));
    // With a failed dependency the dialog stays open and its status lists the installed file, the
    // missing dependency with its error, and the incompatibility warning.
    EXPECT_EQ(status->text(),
              "Installed xaeros-minimap-23.jar, but a required dependency is missing:\n"
              "Fabric API: HTTP status code 500\n"
              "Warning: Xaero's Minimap is incompatible with the installed mod bad-mod.jar.");
    EXPECT_TRUE(status->isVisible());
    // The status is drawn in the same red as the error dialogs' message text.
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor("#d63031"));
    // The mod itself counts as installed even though its dependency failed.
    EXPECT_EQ(install->text(), "Installed");
    EXPECT_TRUE(
        logged("[Modrinth Error] Required dependency Fabric API of 'Xaero's Minimap' "
               "could not be installed: HTTP status code 500"));
    EXPECT_TRUE(
        logged("[System Warning] 'Xaero's Minimap' is incompatible with the installed "
               "mod bad-mod.jar."));
    // Neither the new mod nor the incompatible one is removed.
    EXPECT_EQ(read_file(mods_dir() / "xaeros-minimap-23.jar"), "xaero");
    EXPECT_EQ(read_file(mods_dir() / "bad-mod.jar"), "bad mod");
}

}  // namespace
}  // namespace norvane::ui::testing
