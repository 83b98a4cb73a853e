// The versions dialog against a loopback Modrinth: its look, its three outcomes, the version
// rows, and the install of a version with its successes and failures.
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>

#include "content_window.h"
#include "net/hash.h"
#include "pixels.h"
#include "support/eventually.h"

namespace norvane::ui::testing {
namespace {

using test::FakeModrinth;
using test::Faults;
using test::HttpRequest;
using test::HttpResponse;
using Json = nlohmann::ordered_json;

constexpr const char* kJarBytes = "a small jar standing in for Lithium";
constexpr const char* kJarName = "lithium-fabric-mc1.20.4-0.12.1.jar";

Json fixture_hit() {
    return Json::parse(FakeModrinth::fixture("modrinth/v2_search.xaero.json"))["hits"][0];
}

// The real Lithium version list, its newest file served by the fake file host (under
// another name when one is given).
Json lithium_versions(const std::string& filename = kJarName) {
    Json versions = Json::parse(FakeModrinth::fixture("modrinth/v2_project_lithium_version.json"));
    Json& file = versions[0]["files"][0];
    file["url"] = "https://cdn.modrinth.com/data/gvQqBUqZ/versions/nMhjKWVE/" + filename;
    file["filename"] = filename;
    file["hashes"] = {{"sha512", net::sha512_hex(kJarBytes)}, {"sha1", net::sha1_hex(kJarBytes)}};
    return versions;
}

class VersionsDialogTest : public ContentTabTest {
  protected:
    // The version list, once the gate (when given) is open.
    void answer_versions(int status, const std::string& body,
                         std::shared_ptr<Gate> gate = nullptr) {
        const HttpResponse answer = HttpResponse::json(status, body);
        modrinth.server().route_prefix(
            "GET", FakeModrinth::kProjectPrefix,
            gate ? behind(gate, answer) : [answer](const HttpRequest&) { return answer; });
    }
    // Files of the fake file host: the jar's bytes, once the gate (when given) is open.
    void serve_jar(std::shared_ptr<Gate> gate = nullptr, int status = 200, Faults faults = {}) {
        const HttpResponse answer =
            HttpResponse::text(status, kJarBytes, "application/java-archive");
        modrinth.server().route_prefix(
            "GET", "/cdn/data/",
            gate ? behind(gate, answer) : [answer](const HttpRequest&) { return answer; }, faults);
    }
    QDialog* versions_dialog() const { return window->findChild<QDialog*>("versions_dialog"); }
    static QLabel* label(QDialog* dialog, const char* name) {
        return dialog->findChild<QLabel*>(name);
    }
    static ScrollableFrame* version_list(QDialog* dialog) {
        return dialog->findChild<ScrollableFrame*>("versions_list");
    }
    static Button* install_button(QDialog* dialog, std::size_t row) {
        return version_list(dialog)->items().at(row)->findChild<Button*>("btn_install_version");
    }
    // Opens the dialog and waits for its rows.
    QDialog* open_with_rows(const std::string& project_type) {
        window->show_modrinth_versions_dialog(fixture_hit(), project_type);
        QDialog* dialog = versions_dialog();
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            test::wait_until([dialog] { return !version_list(dialog)->empty(); },
                             "the versions are listed");
        }
        return dialog;
    }
    static QColor text_color(const QLabel* l) { return l->palette().color(QPalette::WindowText); }
};

// Holding the version list behind a gate lets the test inspect the loading state (status text
// shown, list hidden) before any row exists, then release it and check the filled state.
TEST_F(VersionsDialogTest, OpensCentredFromTheCardAndListsTheVersions) {
    const auto gate = std::make_shared<Gate>();
    answer_versions(200, FakeModrinth::fixture("modrinth/v2_project_lithium_version.json"), gate);
    window->display_mods_search_results(Json::array({fixture_hit()}));
    // Opens the dialog the way a user does, through the install button on the first search card,
    // rather than calling show_modrinth_versions_dialog directly.
    window->mods_search_scrollable->items()[0]->findChild<Button*>("btn_install")->click();

    QDialog* dialog = versions_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Select Version \u2014 Xaero's Minimap"));
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->minimumSize(), QSize(540, 440));
    EXPECT_EQ(dialog->maximumSize(), QSize(540, 440));
    // The dialog is centred: x = 101 + 525 - 270 = 356 and y = 57 + 325 - 220 = 162, that is an
    // origin plus half of 1050x650 minus half of the fixed 540x440 size.
    EXPECT_EQ(dialog->geometry(), QRect(101 + 525 - 270, 57 + 325 - 220, 540, 440));
    EXPECT_EQ(label(dialog, "lbl_heading")->text(), "Compatible Versions for Xaero's Minimap");
    EXPECT_EQ(label(dialog, "lbl_subtitle")->text(),
              "Minecraft Version: 1.20.1  |  Loader: Fabric");
    EXPECT_EQ(label(dialog, "lbl_status")->text(),
              QString::fromUtf8("\U0001F50D  Querying compatible releases from Modrinth..."));
    EXPECT_FALSE(version_list(dialog)->isVisible());

    gate->open();
    // The Lithium fixture holds 43 versions, one row each.
    ASSERT_EVENTUALLY_EQ(version_list(dialog)->items().size(), 43u);
    EXPECT_FALSE(label(dialog, "lbl_status")->isVisible());
    EXPECT_TRUE(version_list(dialog)->isVisible());
    // The list fills the dialog: the first row follows the subtitle's 10 pixels (and its own
    // 4), with no room left where the status was.
    const auto top_in_dialog = [dialog](const QWidget* w) {
        return w->mapTo(dialog, QPoint()).y();
    };
    const QLabel* subtitle = label(dialog, "lbl_subtitle");
    // Layout settles after the rows are added, so this waits; the row's top equals the subtitle's
    // bottom plus the 10 and 4 pixel gaps, which only holds once the hidden status label takes no
    // space.
    ASSERT_EVENTUALLY_EQ(top_in_dialog(version_list(dialog)->items()[0]),
                         top_in_dialog(subtitle) + subtitle->height() + 10 + 4);
    // Keeps the last request under the project prefix, which is the one this dialog sent.
    HttpRequest request;
    for (const HttpRequest& r : modrinth.server().requests()) {
        if (r.path.starts_with(FakeModrinth::kProjectPrefix)) {
            request = r;
        }
    }
    EXPECT_EQ(request.path, "/api/v2/project/1bokaNcj/version");
    // Both filters are sent as JSON arrays in the query string, taken from the window's loader and
    // game version.
    EXPECT_EQ(query_value(request, "loaders"), R"(["fabric"])");
    EXPECT_EQ(query_value(request, "game_versions"), R"(["1.20.1"])");
    const QWidget* first = version_list(dialog)->items()[0];
    EXPECT_EQ(first->height(), 60);
    EXPECT_EQ(first->findChild<QLabel*>("lbl_version_name")->text(), "Lithium 0.12.1");
    // The tag joins the upper-cased version_type, two spaces and "v" before version_number.
    EXPECT_EQ(first->findChild<QLabel*>("lbl_version_tag")->text(), "[RELEASE]  vmc1.20.4-0.12.1");
    EXPECT_EQ(install_button(dialog, 0)->text(), "Install");
    EXPECT_EQ(install_button(dialog, 0)->size(), QSize(75, 28));
}

TEST_F(VersionsDialogTest, RowsCutLongNamesAndColourTheirTags) {
    // Thirty-five ASCII letters plus one four-byte character: 36 code points but 39 bytes, so a
    // row kept whole at 36 shows the cut counts code points, not bytes.
    const std::string name36 = std::string(35, 'n') + "\xf0\x9f\x8c\x8d";  // 36 code points
    const std::string name37 = std::string(37, 'm');
    Json versions = Json::array();
    versions.push_back({{"name", name36}, {"version_type", "beta"}, {"version_number", "1.0"}});
    versions.push_back({{"name", name37}, {"version_type", "alpha"}, {"version_number", "0.1"}});
    // An entry with no name, type or number falls back to "Unnamed Version", a release tag with an
    // empty number and the release colour.
    versions.push_back({{"files", Json::array()}});
    // A type other than beta or alpha is upper-cased as given but coloured like a release.
    versions.push_back({{"name", "Odd"}, {"version_type", "snapshot"}, {"version_number", "9"}});
    answer_versions(200, versions.dump());

    QDialog* dialog = open_with_rows("resourcepack");
    EXPECT_EQ(label(dialog, "lbl_subtitle")->text(), "Minecraft Version: 1.20.1");
    // Without a loader for resource packs, the request carries no loaders filter and the subtitle
    // drops its loader part.
    EXPECT_EQ(query_value(modrinth.server().requests().back(), "loaders"), "<missing>");

    struct Row {
        QString name;
        QString tag;
        QColor color;
    };
    const std::vector<Row> rows{
        {QString::fromStdString(name36), "[BETA]  v1.0", QColor("#e67e22")},
        {QString(33, 'm') + "...", "[ALPHA]  v0.1", QColor("#e74c3c")},
        {"Unnamed Version", "[RELEASE]  v", QColor("#2ecc71")},
        {"Odd", "[SNAPSHOT]  v9", QColor("#2ecc71")},
    };
    const std::vector<QWidget*> items = version_list(dialog)->items();
    ASSERT_EQ(items.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->findChild<QLabel*>("lbl_version_name")->text(), rows[i].name);
        const QLabel* tag = items[i]->findChild<QLabel*>("lbl_version_tag");
        EXPECT_EQ(tag->text(), rows[i].tag);
        EXPECT_EQ(text_color(tag), rows[i].color);
    }
}

TEST_F(VersionsDialogTest, EmptyAndFailedListsShowTheirStatusInRed) {
    struct Case {
        int status;
        std::string body;
        // Checked as a prefix because failures append the error's own text.
        QString text;  // the status text starts so
    };
    const std::vector<Case> cases{
        {200, "[]", "No compatible version found for Minecraft 1.20.1!"},
        {404, R"({"error":"not_found"})", "Failed to fetch version list:\nHTTP status code 404"},
        {200, "{broken", "Failed to fetch version list:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        answer_versions(c.status, c.body);
        window->show_modrinth_versions_dialog(fixture_hit(), "mod");
        // Deleting the dialog at the end of each case matters: findChild would otherwise still
        // find this one, not the next case's dialog.
        QPointer<QDialog> dialog = versions_dialog();
        ASSERT_NE(dialog, nullptr);
        QLabel* status = label(dialog, "lbl_status");
        ASSERT_EVENTUALLY(status->text().startsWith(c.text));
        if (c.text.endsWith('\n')) {
            EXPECT_GT(status->text().size(), c.text.size());  // the failure's own text follows
        }
        EXPECT_EQ(text_color(status), QColor("#d63031"));
        EXPECT_TRUE(status->isVisible());
        EXPECT_FALSE(version_list(dialog)->isVisible());
        EXPECT_TRUE(dialog->isVisible());
        delete dialog.data();
    }
}

// Member pointers let one loop check either kind: which refresh counter on the window must rise
// and which installed list must gain the file.
struct InstallKind {
    std::string project_type;
    std::string filename;
    int ContentWindow::*refreshes;
    ScrollableFrame* NorvaneClientUI::*list;
    const char* folder;
    const char* kind_word;
};

TEST_F(VersionsDialogTest, InstallWritesTheFileRefreshesTheListAndClosesAfterASecond) {
    const std::vector<InstallKind> kinds{
        {"mod", kJarName, &ContentWindow::mods_refreshes, &NorvaneClientUI::mods_list_scrollable,
         "mods", "mod"},
        {"resourcepack", "faithful-32x.zip", &ContentWindow::packs_refreshes,
         &NorvaneClientUI::packs_list_scrollable, "resourcepacks", "resourcepack"},
    };
    for (const InstallKind& k : kinds) {
        SCOPED_TRACE(k.project_type);
        // Serves the newest version's file under this kind's name, so the saved path and log line
        // use it.
        answer_versions(200, lithium_versions(k.filename).dump());
        const auto gate = std::make_shared<Gate>();
        serve_jar(gate);
        // Taken before the install so the test can require exactly one more refresh.
        const int refreshes = (*window).*k.refreshes;
        QPointer<QDialog> dialog = open_with_rows(k.project_type);
        ASSERT_FALSE(dialog.isNull());
        // The dialog goes a second after the download ends, which is after the gate opens.
        QElapsedTimer since_download;
        qint64 closed_after = -1;
        const QObject receiver;  // ends the connection with this iteration
        // The lambda captures closed_after and since_download by reference; tying the connection
        // to a receiver destroyed with the iteration keeps it from writing to them afterwards.
        QObject::connect(dialog, &QObject::destroyed, &receiver,
                         [&] { closed_after = since_download.elapsed(); });
        QSignalSpy closed(dialog.data(), &QObject::destroyed);
        Button* button = install_button(dialog, 0);
        button->click();
        EXPECT_EQ(button->text(), "Installing...");
        EXPECT_FALSE(button->isEnabled());
        since_download.start();
        gate->open();
        ASSERT_EVENTUALLY_EQ(button->text(), "Installed");
        EXPECT_FALSE(button->isEnabled());
        // Readable on the accent fill: light text, not the disabled grey.
        EXPECT_GE(qGray(lightest_pixel(button).rgb()), 0xd0);
        EXPECT_EQ(read_file(game_dir() / k.folder / k.filename), kJarBytes);
        ASSERT_EVENTUALLY_EQ((*window).*k.refreshes, refreshes + 1);
        // Listed even though the installed view is not shown.
        EXPECT_EQ(texts_in((*window).*k.list, "lbl_name").size(), 1u);
        // The dialog may already be gone after the waits above; otherwise the spy waits up to ten
        // seconds for its destruction.
        ASSERT_TRUE(!closed.isEmpty() || closed.wait(10000));
        EXPECT_GE(closed_after, 1000);
        ASSERT_EVENTUALLY(
            log_text().contains(QString("[System] Successfully installed %1: %2")
                                    .arg(k.kind_word, QString::fromStdString(k.filename))));
    }
    // The first log line comes from the first iteration; it names the version from the Lithium
    // list and the project from the search hit.
    EXPECT_EQ(log_lines().at(0).toStdString(),
              "[System] Downloading specific version 'Lithium 0.12.1' for 'Xaero's Minimap'...");
}

TEST_F(VersionsDialogTest, InstallFailuresKeepTheDialogAndTheRowInstallable) {
    // A file already at the target path must survive each failure unchanged.
    write_file(mods_dir() / kJarName, "installed before");
    struct Case {
        std::string name;
        Json versions;
        Faults faults;
        int status;
        QString reason;  // the failure's text starts so
    };
    // An empty files array makes the install fail before any download.
    Json without_files = lithium_versions();
    without_files[0]["files"] = Json::array();
    const std::vector<Case> cases{
        {"no files", without_files, {}, 200, "No downloadable files found in version release."},
        {"404", lithium_versions(), {}, 404, "Server returned HTTP status code 404"},
        {"digest", lithium_versions(), Faults{.corrupt_times = Faults::kAlways}, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_versions(200, c.versions.dump());
        // Each case re-registers both routes with its own status and faults.
        serve_jar(nullptr, c.status, c.faults);
        const std::size_t lines_before = log_lines().size();
        QPointer<QDialog> dialog = open_with_rows("mod");
        Button* button = install_button(dialog, 0);
        button->click();
        ASSERT_EVENTUALLY(error_dialog() != nullptr);
        EXPECT_EQ(error_dialog()->windowTitle(), "Installation Failed");
        EXPECT_TRUE(error_message().startsWith("Failed to download version package:\n" + c.reason))
            << error_message().toStdString();
        ASSERT_EVENTUALLY_EQ(button->text(), "Install");
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(dialog.isNull());
        const QString failed = "[Modrinth Error] Failed to install 'Xaero's Minimap': ";
        ASSERT_EVENTUALLY(log_lines().size() > lines_before &&
                          log_text().contains(failed + c.reason));
        const QString reason =
            error_message().mid(QString("Failed to download version package:\n").size());
        if (c.name == "digest") {
            // Too long for the dialog: its digests are shortened there, and the whole message
            // goes to the console as well.
            EXPECT_TRUE(reason.contains(QChar(0x2026))) << reason.toStdString();
            ASSERT_EVENTUALLY(log_text().contains(
                "[System Error] Installation Failed: Failed to download version package:"));
        } else {
            EXPECT_EQ(log_lines().back(), failed + reason);
            // The no-files case adds one log line where the download failures add two.
            EXPECT_EQ(log_lines().size(), lines_before + (c.name == "no files" ? 1 : 2));
        }
        EXPECT_EQ(read_file(mods_dir() / kJarName), "installed before");
        // Exactly one entry left: the earlier file, with nothing new or partly written beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(mods_dir()), fs::directory_iterator()), 1);
        // Dismissing the error first lets the next case wait for a fresh error dialog instead of
        // seeing this one.
        dismiss_errors();
        delete dialog.data();
    }
}

TEST_F(VersionsDialogTest, ClosingTheDialogWhileLoadingOrInstallingIsHarmless) {
    // While its list loads.
    const auto list_gate = std::make_shared<Gate>();
    answer_versions(200, lithium_versions().dump(), list_gate);
    window->show_modrinth_versions_dialog(fixture_hit(), "mod");
    QPointer<QDialog> loading = versions_dialog();
    // Waiting until the server holds the request makes the close happen while the answer is still
    // pending.
    ASSERT_TRUE(modrinth.server().wait_for_requests(1));
    loading->close();
    ASSERT_EVENTUALLY(loading.isNull());
    list_gate->open();
    // After the gate opens, the pending request must still finish and free its connection even
    // though the dialog is gone.
    ASSERT_EVENTUALLY_EQ(modrinth.server().connections_open(), 0u);

    // While an install runs: the install still completes, logs and refreshes.
    answer_versions(200, lithium_versions().dump());
    const auto jar_gate = std::make_shared<Gate>();
    serve_jar(jar_gate);
    QPointer<QDialog> dialog = open_with_rows("mod");
    install_button(dialog, 0)->click();
    // Closes only once the jar request has reached the file host, so the download is in flight.
    ASSERT_TRUE(modrinth.server().wait_for([](const std::vector<HttpRequest>& log) {
        return log.back().path.starts_with("/cdn/data/");
    }));
    dialog->close();
    ASSERT_EVENTUALLY(dialog.isNull());
    jar_gate->open();
    ASSERT_EVENTUALLY(
        log_text().contains(QString("[System] Successfully installed mod: ") + kJarName));
    ASSERT_EVENTUALLY_EQ(texts_in(window->mods_list_scrollable, "lbl_name"),
                         std::vector<QString>{QString::fromUtf8("\U0001F9E9  ") + kJarName});
    EXPECT_TRUE(error_dialog() == nullptr);
}

}  // namespace
}  // namespace norvane::ui::testing
