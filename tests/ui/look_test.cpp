// The look every screen shares, read from what the widgets paint: list areas that show the
// content frame through, dark scroll bars, and texts from outside shown as plain text.
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

#include "content_window.h"
#include "pixels.h"
#include "support/eventually.h"

namespace norvane::ui::testing {
namespace {

using test::FakeModrinth;
using test::HttpRequest;
using test::HttpResponse;
using Json = nlohmann::ordered_json;

// A search hit without an icon (so no icon requests), with the given texts.
Json hit_with(const std::string& title, const std::string& description) {
    Json hit = Json::parse(FakeModrinth::fixture("modrinth/v2_search.xaero.json"))["hits"][0];
    hit.erase("icon_url");
    hit["title"] = title;
    hit["description"] = description;
    return hit;
}

class LookTest : public ContentTabTest {
  protected:
    void answer_versions(const Json& versions) {
        const std::string body = versions.dump();
        modrinth.server().route_prefix(
            "GET", FakeModrinth::kProjectPrefix,
            [body](const HttpRequest&) { return HttpResponse::json(200, body); });
    }
    // Opens the versions dialog of a hit and waits for its rows.
    QDialog* open_versions_dialog(const Json& hit) {
        window->show_modrinth_versions_dialog(hit, "mod");
        auto* dialog = window->findChild<QDialog*>("versions_dialog");
        auto* list =
            dialog != nullptr ? dialog->findChild<ScrollableFrame*>("versions_list") : nullptr;
        EXPECT_NE(list, nullptr);
        if (list != nullptr) {
            test::wait_until([list] { return !list->empty(); }, "the versions are listed");
        }
        return dialog;
    }
    Frame* content_frame(Frame* tab) const { return tab->findChild<Frame*>("frame_content"); }
};

// My Mods and Get Mods show the content frame's own fill (10,10,13) where they hold nothing,
// not a lighter panel.
TEST_F(LookTest, ListAreasShowTheContentFrameThrough) {
    answer_versions(Json::array());
    modrinth.server().route("GET", FakeModrinth::kSearchPath, [](const HttpRequest&) {
        return HttpResponse::json(200, R"({"hits":[]})");
    });
    window->switch_tab("mods");
    Frame* content = content_frame(window->tab_mods_frame);
    ASSERT_NE(content, nullptr);
    const QColor frame_fill("#0a0a0d");
    struct Case {
        const char* view;
        ScrollableFrame* area;
    };
    for (const Case& c : {Case{"My Mods", window->mods_list_scrollable},
                          Case{"Get Mods", window->mods_search_scrollable}}) {
        SCOPED_TRACE(c.view);
        window->mods_sub_tabs->segment(c.view)->click();
        ASSERT_EVENTUALLY(!c.area->empty());  // the empty text, once the list or search has run
        ASSERT_EVENTUALLY(c.area->isVisible());
        const QRect area(c.area->mapTo(content, QPoint()), c.area->size());
        const QImage picture = picture_of(content);
        // Below the empty text, near the area's lower corners and in its middle.
        for (const QPoint& p :
             {area.bottomLeft() + QPoint(8, -8), area.bottomRight() + QPoint(-8, -8),
              area.center() + QPoint(0, area.height() / 4)}) {
            EXPECT_TRUE(near_color(picture.pixelColor(p), frame_fill))
                << p.x() << "," << p.y() << ": " << picture.pixelColor(p).name().toStdString();
        }
    }
}

// Thin (at most 10 pixels), dark, with the #2b2b36 handle reaching the very ends of the
// groove: no arrow buttons.
TEST_F(LookTest, ScrollBarsAreThinAndDarkWithoutArrows) {
    for (int i = 0; i < 30; ++i) {
        write_file(mods_dir() / ("mod-" + std::to_string(100 + i) + ".jar"), "jar");
    }
    for (int i = 0; i < 300; ++i) {
        window->log_to_console("[System] line " + std::to_string(i));
    }
    ASSERT_EVENTUALLY(window->txt_logs->lineCount() > 300);
    Json versions = Json::parse(FakeModrinth::fixture("modrinth/v2_project_lithium_version.json"));
    answer_versions(versions);
    QDialog* dialog = open_versions_dialog(hit_with("Lithium", "Fast"));
    ASSERT_NE(dialog, nullptr);

    struct Case {
        const char* name;
        std::function<QAbstractScrollArea*()> show;
    };
    const std::vector<Case> cases{
        {"log console",
         [&]() -> QAbstractScrollArea* {
             window->switch_tab("play");
             return window->txt_logs;
         }},
        {"installed list",
         [&]() -> QAbstractScrollArea* {
             window->switch_tab("mods");
             window->mods_sub_tabs->segment("My Mods")->click();
             return window->mods_list_scrollable;
         }},
        {"search results",
         [&]() -> QAbstractScrollArea* {
             // Shown before the view, which then starts no search of its own whose
             // answer would replace them.
             window->display_mods_search_results(
                 Json::array({hit_with("A", "a"), hit_with("B", "b"), hit_with("C", "c"),
                              hit_with("D", "d"), hit_with("E", "e"), hit_with("F", "f"),
                              hit_with("G", "g"), hit_with("H", "h"), hit_with("I", "i")}));
             window->switch_tab("mods");
             window->mods_sub_tabs->segment("Get Mods")->click();
             return window->mods_search_scrollable;
         }},
        {"versions dialog", [&] { return dialog->findChild<ScrollableFrame*>("versions_list"); }},
    };
    const QColor handle("#2b2b36");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAbstractScrollArea* area = c.show();
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_EVENTUALLY(bar->isVisible() && bar->maximum() > 0);
        EXPECT_LE(bar->width(), 10);
        for (const int value : {bar->minimum(), bar->maximum()}) {
            bar->setValue(value);
            const QImage picture = picture_of(bar);
            const int x = picture.width() / 2;
            const int y = value == bar->minimum() ? 2 : picture.height() - 3;
            EXPECT_TRUE(near_color(picture.pixelColor(x, y), handle))
                << "at " << y << ": " << picture.pixelColor(x, y).name().toStdString();
            EXPECT_LT(qGray(lightest_pixel(bar).rgb()), 0x50);
        }
    }
}

// Titles, descriptions, version names, file names and player names come from outside: they
// are shown as the characters they are, never read as markup (which would draw bold text,
// or an image from a local file).
TEST_F(LookTest, OutsideTextIsShownAsPlainText) {
    const std::string title = "<b>Fast</b> chunks";
    const std::string description = R"(<img src="file:///etc/hostname"> loads <i>faster</i>)";
    const std::string file = "<b>bold.jar";  // no slash: a file of the folder
    Json versions = Json::parse(FakeModrinth::fixture("modrinth/v2_project_lithium_version.json"));
    versions[0]["name"] = "<i>Lithium</i> 0.12";
    versions[0]["version_number"] = "<u>1</u>";
    answer_versions(versions);
    write_file(mods_dir() / file, "jar");

    window->display_mods_search_results(Json::array({hit_with(title, description)}));
    window->switch_tab("mods");
    QDialog* dialog = open_versions_dialog(hit_with(title, description));
    ASSERT_NE(dialog, nullptr);
    window->current_user = "<b>Steve</b>";
    window->show_dashboard_screen();
    window->switch_tab("play");  // the greeting is laid out, so shown whole
    ASSERT_EVENTUALLY_EQ(window->lbl_welcome->text(), window->lbl_welcome->full_text());
    QWidget* card = window->mods_search_scrollable->items().at(0);
    QWidget* row = dialog->findChild<ScrollableFrame*>("versions_list")->items().at(0);

    struct Case {
        const char* what;
        QLabel* label;
        QString text;
    };
    const std::vector<Case> cases{
        {"card title", card->findChild<QLabel*>("lbl_title"), QString::fromStdString(title)},
        {"card description", card->findChild<QLabel*>("lbl_description"),
         QString::fromStdString(description)},
        {"dialog heading", dialog->findChild<QLabel*>("lbl_heading"),
         QString::fromStdString("Compatible Versions for " + title)},
        {"version name", row->findChild<QLabel*>("lbl_version_name"), "<i>Lithium</i> 0.12"},
        {"version tag", row->findChild<QLabel*>("lbl_version_tag"), "[RELEASE]  v<u>1</u>"},
        {"installed file",
         window->mods_list_scrollable->items().at(0)->findChild<QLabel*>("lbl_name"),
         QString::fromUtf8("\U0001F9E9  ") + QString::fromStdString(file)},
        {"player name", window->lbl_username, "<b>Steve</b>"},
        {"greeting", window->lbl_welcome, "Welcome back, <b>Steve</b>!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.label, nullptr);
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText);
        EXPECT_EQ(c.label->text(), c.text);
    }

    // The question before a delete names the file, in the system's question box.
    Qt::TextFormat asked_format = Qt::AutoText;
    QString asked_text;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked_format = box->textFormat();
            asked_text = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    const bool yes = default_content_services().ask_yes_no(window.get(), "Confirm Delete",
                                                           QString::fromStdString(file));
    EXPECT_FALSE(yes);
    EXPECT_EQ(asked_format, Qt::PlainText);
    EXPECT_EQ(asked_text, QString::fromStdString(file));
}

}  // namespace
}  // namespace norvane::ui::testing
