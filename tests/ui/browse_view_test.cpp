// The browse views against a loopback Modrinth: the search on first showing, failed
// searches, the result cards and their icons.
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>

#include "content_window.h"
#include "support/eventually.h"

namespace norvane::ui::testing {
namespace {

using test::FakeModrinth;
using test::Faults;
using test::HttpRequest;
using test::HttpResponse;
using Json = nlohmann::ordered_json;

// A solid 96 by 96 PNG of one colour. The tests expect it scaled to 40 by 40 and then sample its
// centre pixel.
std::string png_bytes(const QColor& color) {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The search requests among everything the fake server logged, in arrival order. Icon fetches are
// left out, so the counts below are counts of searches only.
std::vector<HttpRequest> searches(const FakeModrinth& m) {
    std::vector<HttpRequest> found;
    for (const HttpRequest& r : m.server().requests()) {
        if (r.path == FakeModrinth::kSearchPath) {
            found.push_back(r);
        }
    }
    return found;
}

// The fixture's hits array. The tests take its first hit to be Xaero's Minimap with slug
// xaeros-minimap, and they expect two cards from the whole array.
Json fixture_hits() {
    return Json::parse(FakeModrinth::fixture("modrinth/v2_search.xaero.json"))["hits"];
}

class BrowseViewTest : public ContentTabTest {
  protected:
    void show_browse_mods() {
        window->switch_tab("mods");
        window->mods_sub_tabs->segment("Get Mods")->click();
    }
    std::vector<QWidget*> cards(const ScrollableFrame* area) const { return area->items(); }
    // Replaces the search route, so every later search, whether automatic or clicked, gets this
    // status and body.
    void answer_search(int status, const std::string& body) {
        modrinth.server().route(
            "GET", FakeModrinth::kSearchPath,
            [status, body](const HttpRequest&) { return HttpResponse::json(status, body); });
    }
};

TEST_F(BrowseViewTest, FirstShowingSearchesOnceForTheChosenRelease) {
    // Set before the first showing, so the automatic search has to carry this release.
    window->dd_versions->setEditText("1.20.4");
    // The gate holds the answer back, so the button's busy state can be checked while the search
    // is still in flight.
    const auto gate = std::make_shared<Gate>();
    const HttpResponse answer =
        HttpResponse::json(200, FakeModrinth::fixture("modrinth/v2_search.xaero.json"));
    modrinth.server().route("GET", FakeModrinth::kSearchPath, behind(gate, answer));

    show_browse_mods();
    EXPECT_TRUE(window->frame_get_mods->isVisible());
    EXPECT_FALSE(window->frame_my_mods->isVisible());
    ASSERT_EVENTUALLY_EQ(window->btn_mods_search->text(), "Searching...");
    EXPECT_FALSE(window->btn_mods_search->isEnabled());
    gate->open();
    ASSERT_EVENTUALLY_EQ(cards(window->mods_search_scrollable).size(), 2u);
    ASSERT_EVENTUALLY_EQ(window->btn_mods_search->text(), "Search");
    EXPECT_TRUE(window->btn_mods_search->isEnabled());
    ASSERT_EQ(searches(modrinth).size(), 1u);
    // The automatic first search is sent with an empty query.
    EXPECT_TRUE(searches(modrinth)[0].query.starts_with("query=&"));
    EXPECT_EQ(query_value(searches(modrinth)[0], "facets"),
              R"([["project_type:mod"], ["categories:fabric"], ["versions:1.20.4"]])");

    // Back and forth: the installed list is read again, no second search.
    const int refreshes = window->mods_refreshes;
    window->mods_sub_tabs->segment("My Mods")->click();
    EXPECT_TRUE(window->frame_my_mods->isVisible());
    EXPECT_EQ(window->mods_refreshes, refreshes + 1);
    window->mods_sub_tabs->segment("Get Mods")->click();
    window->switch_tab("play");
    window->switch_tab("mods");
    EXPECT_TRUE(window->frame_get_mods->isVisible());

    // The Search button reads the entry (trimmed) and the play tab's version box.
    auto* box = new QComboBox(window.get());
    box->setObjectName("dd_versions");
    box->setEditable(true);
    box->setEditText("1.19.4 ");
    window->ent_mods_search->setText("  sodium  ");
    window->btn_mods_search->click();
    ASSERT_EVENTUALLY_EQ(searches(modrinth).size(), 2u);
    EXPECT_EQ(query_value(searches(modrinth)[1], "query"), "sodium");
    EXPECT_EQ(query_value(searches(modrinth)[1], "facets"),
              R"([["project_type:mod"], ["categories:fabric"], ["versions:1.19.4 "]])");
    ASSERT_EVENTUALLY_EQ(window->btn_mods_search->text(), "Search");

    // Enter in the entry searches as the button does.
    window->ent_mods_search->setText("lithium");
    // Return in the entry must send the third search with the entry's new text.
    QTest::keyClick(window->ent_mods_search, Qt::Key_Return);
    ASSERT_EVENTUALLY_EQ(searches(modrinth).size(), 3u);
    EXPECT_EQ(query_value(searches(modrinth)[2], "query"), "lithium");
    ASSERT_EVENTUALLY_EQ(window->btn_mods_search->text(), "Search");
}

TEST_F(BrowseViewTest, AFailedSearchLeavesTheAreaEmptyAndSearchesAgainNextTime) {
    struct Failure {
        int status;
        std::string body;
        QString line;
    };
    // A non-200 status logs that status. A 200 whose body is not JSON logs the exception prefix,
    // followed by whatever message the parser gives.
    const std::vector<Failure> failures{
        {503, "busy", "[Modrinth Error] Search failed with status 503"},
        {200, "<html>not json</html>", "[Modrinth Error] Search exception: "},
    };
    window->switch_tab("resourcepacks");
    // Each failure leaves the area empty, so showing the Get tab again searches again; after round
    // i the count is i + 1.
    for (std::size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(failures[i].status);
        answer_search(failures[i].status, failures[i].body);
        window->packs_sub_tabs->segment("Get Resourcepacks")->click();
        ASSERT_EVENTUALLY(log_text().contains(failures[i].line));
        ASSERT_EVENTUALLY_EQ(window->btn_packs_search->text(), "Search");
        EXPECT_TRUE(window->btn_packs_search->isEnabled());
        EXPECT_TRUE(window->packs_search_scrollable->empty());
        EXPECT_EQ(searches(modrinth).size(), i + 1);
        window->packs_sub_tabs->segment("My Packs")->click();
    }
    // The last log line is still the exception, so nothing else was logged after the second
    // failure.
    EXPECT_TRUE(log_lines().back().startsWith("[Modrinth Error] Search exception: "));

    // An empty answer is a result: its text fills the area, so no further automatic search.
    answer_search(200, R"({"hits": [], "offset": 0, "limit": 15, "total_hits": 0})");
    window->packs_sub_tabs->segment("Get Resourcepacks")->click();
    ASSERT_EVENTUALLY_EQ(texts_in(window->packs_search_scrollable, "lbl_empty"),
                         std::vector<QString>{"No compatible resource packs found."});
    // Pack searches have no loader category facet, only the project type and the release.
    EXPECT_EQ(query_value(searches(modrinth).back(), "facets"),
              R"([["project_type:resourcepack"], ["versions:1.20.1"]])");
    window->packs_sub_tabs->segment("My Packs")->click();
    window->packs_sub_tabs->segment("Get Resourcepacks")->click();
    EXPECT_EQ(searches(modrinth).size(), 3u);

    // A failed search keeps the cards of the last good one.
    answer_search(200, FakeModrinth::fixture("modrinth/v2_search.xaero.json"));
    window->btn_packs_search->click();
    ASSERT_EVENTUALLY_EQ(cards(window->packs_search_scrollable).size(), 2u);
    ASSERT_EVENTUALLY(window->btn_packs_search->isEnabled());
    answer_search(500, "down");
    window->btn_packs_search->click();
    ASSERT_EVENTUALLY(log_text().contains("[Modrinth Error] Search failed with status 500"));
    ASSERT_EVENTUALLY(window->btn_packs_search->isEnabled());
    EXPECT_EQ(cards(window->packs_search_scrollable).size(), 2u);
}

TEST_F(BrowseViewTest, CardsShowTitleCutDescriptionPlaceholderAndPageLink) {
    const std::string site = endpoints.modrinth_site;
    const QString puzzle = QString::fromUtf8("\U0001F9E9");
    // 94 bytes plus one four-byte character gives 98 UTF-8 bytes and 96 UTF-16 units but 95 code
    // points. It is shown whole, so the limit counts code points.
    const std::string d95 = std::string(94, 'a') + "\xf0\x9f\x8c\x8d";  // 95 code points
    // 96 code points. The card keeps the first 92 and appends "...", as the expected text of 92
    // 'b' plus "..." shows.
    const std::string d96 = std::string(92, 'b') + "cdef";
    Json hits = Json::array();
    Json first = fixture_hits()[0];
    // The first hit has no icon_url, the second none either, and the third an empty one, so no
    // icon request goes out and every card keeps the placeholder.
    first.erase("icon_url");
    first["description"] = d95;
    hits.push_back(first);
    hits.push_back({{"project_id", "P2"},
                    {"slug", "second"},
                    {"title", "Second"},
                    {"description", d96},
                    {"project_type", "mod"}});
    // No slug and no description: the card shows the placeholder text and a link built from
    // project_id under /mod/.
    hits.push_back({{"project_id", "P3"}, {"title", "No Slug"}, {"icon_url", ""}});

    window->display_mods_search_results(hits);
    const ScrollableFrame* area = window->mods_search_scrollable;
    ASSERT_EQ(cards(area).size(), 3u);
    EXPECT_EQ(texts_in(area, "lbl_title"),
              (std::vector<QString>{"Xaero's Minimap", "Second", "No Slug"}));
    EXPECT_EQ(texts_in(area, "lbl_description"),
              (std::vector<QString>{QString::fromStdString(d95), QString(92, 'b') + "...",
                                    "No description provided."}));
    EXPECT_EQ(texts_in(area, "lbl_icon"), (std::vector<QString>{puzzle, puzzle, puzzle}));
    const auto titles = [](const QWidget* card) {
        return card->findChild<LinkLabel*>("lbl_title");
    };
    // Only cards 0 and 2 are clicked. Each click opens a page through the dialogs fake, using the
    // slug, or project_id when there is no slug.
    QTest::mouseClick(titles(cards(area)[0]), Qt::LeftButton);
    QTest::mouseClick(titles(cards(area)[2]), Qt::LeftButton);
    EXPECT_EQ(dialogs.opened_urls,
              (std::vector<std::string>{site + "/mod/xaeros-minimap", site + "/mod/P3"}));
    EXPECT_EQ(cards(area)[0]->findChild<Button*>("btn_install")->size(), QSize(80, 30));
    EXPECT_EQ(modrinth.server().request_count(), 0u);  // no icon address, no request

    dialogs.opened_urls.clear();
    Json packs = Json::array();
    packs.push_back({{"project_id", "R1"},
                     {"slug", "faithful"},
                     {"title", "Faithful"},
                     {"project_type", "resourcepack"}});
    // No project_type: the link is still a /resourcepack/ page, but the card gets the fallback
    // emoji and not the resource pack one.
    packs.push_back({{"project_id", "R2"}, {"slug", "untyped"}, {"title", "Untyped"}});
    // A shader hit keeps its type in the link (/shader/glow) and shares the fallback emoji with
    // the untyped hit.
    packs.push_back(
        {{"project_id", "R3"}, {"slug", "glow"}, {"title", "Glow"}, {"project_type", "shader"}});
    window->display_packs_search_results(packs);
    const ScrollableFrame* pack_area = window->packs_search_scrollable;
    const QString sparkles = QString::fromUtf8("\u2728");
    EXPECT_EQ(texts_in(pack_area, "lbl_icon"),
              (std::vector<QString>{QString::fromUtf8("\U0001F3A8"), sparkles, sparkles}));
    for (QWidget* card : cards(pack_area)) {
        QTest::mouseClick(titles(card), Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.opened_urls,
              (std::vector<std::string>{site + "/resourcepack/faithful",
                                        site + "/resourcepack/untyped", site + "/shader/glow"}));

    // An empty hit list replaces the cards with the mods tab's own empty text.
    window->display_mods_search_results(Json::array());
    EXPECT_EQ(texts_in(area, "lbl_empty"),
              std::vector<QString>{"No Fabric mods found for this query."});
}

TEST_F(BrowseViewTest, IconsReplaceTheEmojiAndALateIconIsDropped) {
    test::HttpServer& server = modrinth.server();
    const auto serve = [](std::string bytes) {
        return [bytes](const HttpRequest&) { return HttpResponse::text(200, bytes, "image/png"); };
    };
    // Only late.png is held back. The other icons are answered at once, broken.png with bytes that
    // are not an image.
    const auto gate = std::make_shared<Gate>();
    server.route("GET", "/cdn/late.png",
                 behind(gate, HttpResponse::text(200, png_bytes(Qt::red), "image/png")));
    server.route("GET", "/cdn/blue.png", serve(png_bytes(Qt::blue)));
    server.route("GET", "/cdn/green.png", serve(png_bytes(Qt::green)));
    server.route("GET", "/cdn/broken.png", serve("not an image"));
    // A one-hit result made from the fixture's first hit, with its id and icon address replaced.
    const auto hit = [](const std::string& id, const std::string& icon_url) {
        Json h = fixture_hits()[0];
        h["project_id"] = id;
        h["icon_url"] = icon_url;
        return Json::array({h});
    };
    // The icon address on Modrinth's file host is fetched from the configured host.
    const std::string cdn = "https://cdn.modrinth.com";

    window->display_mods_search_results(hit("A", cdn + "/late.png"));
    // Waits until late.png has really been requested, so its fetch is in flight when the results
    // are replaced.
    ASSERT_TRUE(server.wait_for([](const std::vector<HttpRequest>& log) {
        return !log.empty() && log.back().path == "/cdn/late.png";
    }));
    Json newer = hit("B", cdn + "/blue.png");
    newer.push_back(hit("C", cdn + "/broken.png")[0]);
    // Cards B and C replace card A before late.png is answered.
    window->display_mods_search_results(newer);
    QLabel* blue = cards(window->mods_search_scrollable)[0]->findChild<QLabel*>("lbl_icon");
    QLabel* broken = cards(window->mods_search_scrollable)[1]->findChild<QLabel*>("lbl_icon");
    // A loaded icon takes the place of the emoji: the text is cleared and the pixmap is scaled to
    // 40 by 40.
    ASSERT_EVENTUALLY(!blue->pixmap().isNull());
    EXPECT_EQ(blue->text(), "");
    EXPECT_EQ(blue->pixmap().size(), QSize(40, 40));
    EXPECT_EQ(blue->pixmap().toImage().pixelColor(20, 20), QColor(Qt::blue));

    // The first search's icon arrives after its card is gone. Its answer is fetched and
    // handed over first; a later icon of the other tab marks that it has been dealt with.
    gate->open();
    // No open connection means the held answer has been sent.
    ASSERT_EVENTUALLY_EQ(server.connections_open(), 0u);
    // Once the green pixmap shows, the late icon has been handled. The checks after it show that
    // the late icon changed neither mod card.
    window->display_packs_search_results(hit("D", cdn + "/green.png"));
    QLabel* green = cards(window->packs_search_scrollable)[0]->findChild<QLabel*>("lbl_icon");
    ASSERT_EVENTUALLY(!green->pixmap().isNull());
    EXPECT_EQ(blue->pixmap().toImage().pixelColor(20, 20), QColor(Qt::blue));
    // An icon that cannot be decoded leaves the emoji in place and no pixmap.
    EXPECT_TRUE(broken->pixmap().isNull());
    EXPECT_EQ(broken->text(), QString::fromUtf8("\U0001F9E9"));
    EXPECT_EQ(cards(window->mods_search_scrollable).size(), 2u);
}

}  // namespace
}  // namespace norvane::ui::testing
