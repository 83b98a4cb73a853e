/*
 * Checks the launcher's main window built over fake services: its title, size, palette and
 * sidebar, which screen and tab come up, when the parts hidden at first get built, and how tab
 * switching drives the refresh counters. It also checks how image assets are scaled, how damaged
 * ones are handled, and how the background follows the window's size. Each test builds its own
 * TestWindow from the fixture's FakeServices; tests set the fake's config or resource folder
 * before construction and read its counters afterwards. Asset tests point the fake at a temporary
 * AssetDir, so its images must be written before the window is constructed.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "support/eventually.h"
#include "test_window.h"

namespace norvane::ui::testing {
namespace {

namespace fs = std::filesystem;

// A resource folder whose assets/ holds small images (or damaged files).
class AssetDir {
  public:
    // Creates assets/ at once so image() and garbage() can write into it; the temporary folder and
    // everything under it goes away when dir_ is destroyed.
    AssetDir() { fs::create_directories(assets()); }
    std::string root() const { return dir_.path().toStdString(); }
    fs::path assets() const { return fs::path(root()) / "assets"; }

    // Writes a w by h image of one colour in the given format; a failed save fails the test
    // through ASSERT_TRUE, which in a void helper only returns from the helper, so the caller
    // carries on without the file.
    void image(const std::string& name, int w, int h, const char* format) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor("#336699"));
        ASSERT_TRUE(img.save(QString::fromStdString((assets() / name).string()), format));
    }
    // Text that no image reader can decode, stored under an image's name, to reach the
    // damaged-asset path.
    void garbage(const std::string& name) {
        std::ofstream(assets() / name) << "not an image at all";
    }

  private:
    // Owns the folder on disk, so an AssetDir must still exist when the window that reads from it
    // is constructed.
    QTemporaryDir dir_;
};

class MainWindowTest : public ::testing::Test {
  protected:
    // One fake per test; tests change its config or resource_dir before building a window, and it
    // counts the presence start and stop calls.
    FakeServices fake;
};

// The five tab buttons in the same order as tab_frames() and the names list in the switch test, so
// index j matches across all three; logout is left out because it never takes the highlight.
std::vector<Button*> tab_buttons(NorvaneClientUI& w) {
    return {w.btn_nav_play, w.btn_nav_settings, w.btn_nav_mods, w.btn_nav_resourcepacks,
            w.btn_nav_cosmetics};
}
std::vector<Frame*> tab_frames(NorvaneClientUI& w) {
    return {w.tab_play_frame, w.tab_settings_frame, w.tab_mods_frame, w.tab_resourcepacks_frame,
            w.tab_cosmetics_frame};
}

// With the fake's resource folder absent, no image is decoded, so the window falls back to the
// plain dark palette, with no small logo label and no window icon.
TEST_F(MainWindowTest, ConstructionWithoutAssetsGivesTheDarkShell) {
    TestWindow w(fake);
    w.show();
    EXPECT_EQ(w.windowTitle(), "NorvaneClient Launcher 1.0.1v");
    EXPECT_EQ(w.size(), QSize(1050, 650));
    // Presence is started once during construction and not stopped until the window closes.
    EXPECT_EQ(fake.start_rpc_calls, 1);
    EXPECT_EQ(fake.stop_rpc_calls, 0);

    EXPECT_EQ(w.color_norvane, "#ff4500");
    EXPECT_EQ(w.color_norvane_hover, "#ff6a00");
    EXPECT_EQ(w.color_bg_dark, "#0d0d11");
    EXPECT_EQ(w.color_card_bg, "#16161f");
    EXPECT_EQ(w.color_border, "#2a2a35");
    EXPECT_EQ(w.color_accent_red, "#d63031");
    // Asset paths are built from the resource folder even when that folder does not exist.
    EXPECT_EQ(w.logo_path, "/nonexistent-resource-dir/assets/logo.png");
    EXPECT_EQ(w.bg_path, "/nonexistent-resource-dir/assets/background.png");
    EXPECT_EQ(w.banner_path, "/nonexistent-resource-dir/assets/dashboard_banner.jpg");
    EXPECT_FALSE(w.is_launching);

    EXPECT_FALSE(w.logo_image || w.logo_small || w.banner_image || w.bg_decoded);
    EXPECT_TRUE(w.bg_label->pixmap().isNull());
    EXPECT_EQ(w.bg_label->palette().color(QPalette::Window), QColor("#0d0d11"));
    EXPECT_EQ(w.findChild<QLabel*>("lbl_logo_small"), nullptr);
    EXPECT_TRUE(w.windowIcon().isNull());

    // The rendered window really is dark where nothing covers the background.
    const QImage shot = w.grab().toImage();
    // Three pixels in from the bottom-right corner, where no widget covers the background.
    EXPECT_EQ(shot.pixelColor(shot.width() - 3, shot.height() - 3), QColor("#0d0d11"));
}

TEST_F(MainWindowTest, SidebarCarriesTheNavigationTextsAndProfileBox) {
    TestWindow w(fake);
    w.show();
    // Each navigation button with its expected text, listed top to bottom as the sidebar must
    // order them.
    const std::vector<std::pair<Button*, QString>> expected{
        {w.btn_nav_play, QString::fromUtf8("\U0001F3AE  PLAY")},
        {w.btn_nav_settings, QString::fromUtf8("\u2699\uFE0F  SETTINGS")},
        {w.btn_nav_mods, QString::fromUtf8("\U0001F9E9  MODS")},
        {w.btn_nav_resourcepacks, QString::fromUtf8("\U0001F3A8  RESOURCE PACKS")},
        {w.btn_nav_cosmetics, QString::fromUtf8("\U0001F464  COSMETICS")},
        {w.btn_nav_logout, QString::fromUtf8("\U0001F6AA  LOGOUT")},
    };
    // Starts above any real y so the first button always passes; each later button must sit
    // strictly lower than the one before.
    int previous_y = -1;
    for (const auto& [button, text] : expected) {
        EXPECT_EQ(button->text(), text);
        EXPECT_EQ(button->height(), 40);
        const int y = button->mapTo(w.sidebar, QPoint(0, 0)).y();
        EXPECT_GT(y, previous_y) << text.toStdString();  // top to bottom in this order
        previous_y = y;
    }
    EXPECT_EQ(w.btn_nav_logout->text_color(), "#e55039");
    EXPECT_EQ(w.btn_nav_logout->hover(), "#2b1b1b");
    EXPECT_EQ(w.sidebar->width(), 210);
    EXPECT_EQ(w.profile_box->height(), 75);
    // The stored session put its name on the dashboard.
    EXPECT_EQ(w.lbl_username->text(), "Steve");
    EXPECT_EQ(w.lbl_login_type->text(), "Offline Player");
}

// Whatever screen the session leads to, the play tab is the one already shown and highlighted
// underneath.
TEST_F(MainWindowTest, AfterConstructionPlayIsShownWhicheverScreenComesUp) {
    struct Case {
        const char* name;
        config::Record session;
        bool dashboard;
    };
    // A session with a username opens the dashboard; an empty username, or no session_data key at
    // all, opens the login card.
    const std::vector<Case> cases{
        {"stored session", {{"username", "Alex"}, {"uuid", "1"}, {"token", ""}}, true},
        {"signed out", {{"username", ""}, {"uuid", ""}, {"token", ""}}, false},
        {"no session record", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The config is reset on each iteration so a session from an earlier case does not carry
        // over.
        fake.config = {{"login_mode", "offline"}};
        // nullptr stands for leaving session_data out of the config entirely, which differs from a
        // record with an empty name.
        if (!c.session.is_null()) {
            fake.config["session_data"] = c.session;
        }
        TestWindow w(fake);
        w.show();
        EXPECT_EQ(w.main_container->isVisible(), c.dashboard);
        EXPECT_EQ(w.login_container->isVisible(), !c.dashboard);
        EXPECT_FALSE(w.tab_play_frame->isHidden());
        EXPECT_EQ(w.btn_nav_play->fill(), "#181822");
        EXPECT_EQ(w.btn_nav_play->text_color(), "white");
        if (!c.dashboard) {
            // The login card keeps its fixed size and is centred in the window.
            EXPECT_EQ(w.login_container->geometry().center(), w.rect().center());
            EXPECT_EQ(w.login_container->size(), QSize(400, 480));
        }
    }
}

// With build_hidden_parts_later set, every part the first frame does not show is a null pointer
// until it is built.
TEST_F(MainWindowTest, HiddenPartsAreBuiltAfterTheFirstFrameOrWhenAskedFor) {
    WindowServices services = fake.make();
    services.build_hidden_parts_later = true;
    TestWindow w(fake, services);
    // The constructor built what the first frame shows: the dashboard with the play tab.
    EXPECT_NE(w.lbl_status, nullptr);
    EXPECT_EQ(w.login_container, nullptr);
    EXPECT_EQ(w.slider_ram, nullptr);
    EXPECT_EQ(w.mods_sub_tabs, nullptr);
    EXPECT_EQ(w.cosmetics_canvas, nullptr);

    // A tab asked for first is built then.
    w.switch_tab("settings");
    // switch_tab builds only the settings tab; the resource packs tab stays unbuilt.
    ASSERT_NE(w.slider_ram, nullptr);
    EXPECT_FALSE(w.tab_settings_frame->isHidden());
    EXPECT_EQ(w.packs_sub_tabs, nullptr);
    // Back to play so the later checks see the default tab.
    w.switch_tab("play");

    // The rest right after the first frame, without showing anything.
    w.show();
    // The deferred parts are built through the event loop once the window is shown, hence the
    // wait.
    ASSERT_EVENTUALLY(w.login_container != nullptr);
    EXPECT_NE(w.mods_sub_tabs, nullptr);
    EXPECT_NE(w.packs_sub_tabs, nullptr);
    EXPECT_NE(w.cosmetics_canvas, nullptr);
    // Built but hidden: building a part does not change which screen or tab is on view.
    EXPECT_TRUE(w.login_container->isHidden());
    EXPECT_TRUE(w.main_container->isVisible());
    EXPECT_TRUE(w.tab_mods_frame->isHidden());
    // Building the mods tab in the background is no refresh; only switch_tab counts.
    EXPECT_EQ(w.mods_refreshes, 0);
    // The release list, also left for after the first frame, arrives.
    ASSERT_EVENTUALLY_EQ(w.dd_versions->count(), 2);
}

// handle_logout needs the login card, so when the first frame has not yet built it, the card is
// built on the spot, with its username field empty.
TEST_F(MainWindowTest, ALogoutBeforeTheFirstFrameBuildsTheLoginCard) {
    WindowServices services = fake.make();
    services.build_hidden_parts_later = true;
    TestWindow w(fake, services);
    ASSERT_EQ(w.login_container, nullptr);
    w.handle_logout();
    ASSERT_NE(w.login_container, nullptr);
    w.show();
    EXPECT_TRUE(w.login_container->isVisible());
    EXPECT_FALSE(w.main_container->isVisible());
    EXPECT_EQ(w.ent_offline_user->text(), "");
}

// For each tab name, only the chosen frame is visible, and only its button takes the highlight
// fill and white text; the other buttons go transparent with grey text.
TEST_F(MainWindowTest, SwitchTabShowsOneFrameHighlightsItsButtonAndRefreshes) {
    TestWindow w(fake);
    w.show();
    const QStringList names{"play", "settings", "mods", "resourcepacks", "cosmetics"};
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        w.switch_tab(names[i]);
        for (int j = 0; j < names.size(); ++j) {
            EXPECT_EQ(tab_frames(w)[j]->isVisible(), i == j);
            EXPECT_EQ(tab_buttons(w)[j]->fill(), i == j ? "#181822" : "transparent");
            EXPECT_EQ(tab_buttons(w)[j]->text_color(), i == j ? "white" : "#aaa");
        }
        EXPECT_EQ(w.btn_nav_logout->fill(), "transparent");
        EXPECT_EQ(w.btn_nav_logout->text_color(), "#e55039");
        // The shown tab fills the content area.
        EXPECT_EQ(tab_frames(w)[i]->size(), w.content_area->size());
    }
    // One pass over all the names switches to mods, resource packs and cosmetics once each, so
    // each refresh counter is 1.
    EXPECT_EQ(w.mods_refreshes, 1);
    EXPECT_EQ(w.packs_refreshes, 1);
    EXPECT_EQ(w.skin_refreshes, 1);

    // Choosing a tab again refreshes again.
    w.switch_tab("mods");
    w.switch_tab("mods");
    // Two more switches to mods add one refresh each, 1 + 2 = 3, even though the tab was already
    // shown.
    EXPECT_EQ(w.mods_refreshes, 3);

    // An unknown name hides every frame and clears every highlight but triggers no refresh, so the
    // count stays at 3.
    w.switch_tab("downloads");
    for (int j = 0; j < names.size(); ++j) {
        EXPECT_FALSE(tab_frames(w)[j]->isVisible());
        EXPECT_EQ(tab_buttons(w)[j]->fill(), "transparent");
    }
    EXPECT_EQ(w.mods_refreshes, 3);
}

// Real mouse clicks go through the buttons to the same tab switch and refresh counting.
TEST_F(MainWindowTest, NavigationButtonsSwitchTabs) {
    TestWindow w(fake);
    w.show();
    QTest::mouseClick(w.btn_nav_cosmetics, Qt::LeftButton);
    EXPECT_TRUE(w.tab_cosmetics_frame->isVisible());
    EXPECT_EQ(w.skin_refreshes, 1);
    QTest::mouseClick(w.btn_nav_resourcepacks, Qt::LeftButton);
    EXPECT_TRUE(w.tab_resourcepacks_frame->isVisible());
    EXPECT_EQ(w.packs_refreshes, 1);
    QTest::mouseClick(w.btn_nav_play, Qt::LeftButton);
    EXPECT_TRUE(w.tab_play_frame->isVisible());
    EXPECT_EQ(w.btn_nav_cosmetics->fill(), "transparent");
}

// Images are scaled to their shown sizes whatever their own: the logo to 90 and 40 pixels square,
// the banner to 800 by 160, and the 320 by 200 background to the 1050 by 650 window; the ICO file
// gives the window icon.
TEST_F(MainWindowTest, AssetsAreLoadedAtTheirShownSizes) {
    AssetDir assets;
    assets.image("logo.png", 64, 64, "PNG");
    assets.image("background.png", 320, 200, "PNG");
    assets.image("dashboard_banner.jpg", 400, 90, "JPG");
    assets.image("logo.ico", 32, 32, "ICO");
    fake.resource_dir = assets.root();
    TestWindow w(fake);
    w.show();
    ASSERT_TRUE(w.logo_image && w.logo_small && w.banner_image && w.bg_decoded);
    EXPECT_EQ(w.logo_image->size(), QSize(90, 90));
    EXPECT_EQ(w.logo_small->size(), QSize(40, 40));
    EXPECT_EQ(w.banner_image->size(), QSize(800, 160));
    EXPECT_NE(w.findChild<QLabel*>("lbl_logo_small"), nullptr);
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.bg_label->pixmap().size(), QSize(1050, 650));
}

// Below 1050 x 650 texts would clip: the window is never smaller, and the background
// follows the window's size.
TEST_F(MainWindowTest, WindowAndBackgroundNeverShrinkBelowTheDefaultSize) {
    AssetDir assets;
    assets.image("background.png", 320, 200, "PNG");
    fake.resource_dir = assets.root();
    TestWindow w(fake);
    w.show();
    // The minimum size is the default size.
    EXPECT_EQ(w.minimumSize(), QSize(1050, 650));
    // Each pair is the asked size and the size the window ends at; each dimension is held at its
    // minimum on its own, so 1400 by 500 becomes 1400 by 650, while 800 by 500 becomes 1050 by
    // 650.
    const std::vector<std::pair<QSize, QSize>> cases{
        {{800, 500}, {1050, 650}},
        {{1300, 820}, {1300, 820}},
        {{1400, 500}, {1400, 650}},
        {{1050, 650}, {1050, 650}},
    };
    for (const auto& [asked, size] : cases) {
        w.resize(asked);
        // The resize takes effect through the event loop, so the size is polled; after that, the
        // background image and its label match the window exactly.
        ASSERT_EVENTUALLY_EQ(w.size(), size);
        EXPECT_EQ(w.bg_image.size(), size);
        EXPECT_EQ(w.bg_label->pixmap().size(), size);
    }
}

// Each asset that fails to decode prints its own error line to stdout, and the window ends in the
// same state as with missing assets.
TEST_F(MainWindowTest, DamagedAssetsAreReportedAndTreatedAsMissing) {
    AssetDir assets;
    assets.garbage("logo.png");
    assets.garbage("background.png");
    assets.garbage("dashboard_banner.jpg");
    fake.resource_dir = assets.root();
    ::testing::internal::CaptureStdout();
    // Stdout is captured only around construction, which is when the assets are loaded.
    TestWindow w(fake);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error loading logo: "), std::string::npos) << out;
    EXPECT_NE(out.find("Error loading background: "), std::string::npos) << out;
    EXPECT_NE(out.find("Error loading banner: "), std::string::npos) << out;
    EXPECT_FALSE(w.logo_image || w.logo_small || w.banner_image || w.bg_decoded);
    EXPECT_EQ(w.bg_label->palette().color(QPalette::Window), QColor("#0d0d11"));
}

// close() is accepted, stops presence exactly once and hides the window.
TEST_F(MainWindowTest, ClosingStopsPresenceAndHidesTheWindow) {
    TestWindow w(fake);
    w.show();
    ASSERT_TRUE(w.close());
    EXPECT_EQ(fake.stop_rpc_calls, 1);
    EXPECT_FALSE(w.isVisible());
}

// An exception from load_config leaves the constructor, and presence has not been started by then.
TEST_F(MainWindowTest, ConfigurationFailureEndsConstruction) {
    WindowServices services = fake.make();
    services.load_config = []() -> config::Record {
        throw std::runtime_error("cannot create the data folder");
    };
    // The braces make this a temporary built from services, not a declaration.
    EXPECT_THROW(NorvaneClientUI{services}, std::runtime_error);
    EXPECT_EQ(fake.start_rpc_calls, 0);
}

}  // namespace
}  // namespace norvane::ui::testing
