// The cosmetics tab on the offscreen platform: choosing files through a scripted picker,
// the preview it draws, and saving into a temporary game folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <filesystem>
#include <fstream>

#include "content/modrinth_client.h"
#include "support/eventually.h"
#include "test_window.h"
#include "ui/drawing_canvas.h"
#include "ui/switch_button.h"

namespace norvane::ui::testing {
namespace {

namespace fs = std::filesystem;

// One call of the scripted file picker: the title and the filter string the window passed to it.
struct PickerCall {
    QString title;
    QString filters;
};

// The title and message text of a message dialog that was found open.
struct DialogSeen {
    QString title;
    QString message;
};

// Byte content and identity of a file, to tell whether it was rewritten.
struct FileStamp {
    std::string bytes;
    // A file replaced by a new one gets a new inode, and one rewritten in place gets a new
    // modification time. Together with the bytes they show whether saving touched the file, even
    // when the bytes are equal.
    ino_t inode = 0;
    timespec modified{};

    // If the file is missing, stat fails and the zero-initialised struct leaves inode 0 and a zero
    // time. The bytes are then empty.
    static FileStamp of(const fs::path& path) {
        FileStamp stamp;
        std::ifstream in(path, std::ios::binary);
        stamp.bytes.assign(std::istreambuf_iterator<char>(in), {});
        struct stat st {};
        ::stat(path.c_str(), &st);
        stamp.inode = st.st_ino;
        stamp.modified = st.st_mtim;
        return stamp;
    }
    // The seconds and nanoseconds are compared separately because timespec has no equality
    // operator.
    bool operator==(const FileStamp& o) const {
        return bytes == o.bytes && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// Only the bytes of the stamp; a missing file reads as empty.
std::string read_bytes(const fs::path& path) {
    return FileStamp::of(path).bytes;
}

class CosmeticsTabTest : public ::testing::Test {
  protected:
    // The window is not opened here, so a test can first set fake.config (skin path, cape path,
    // cape state) and then call open_window.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        game_dir = fs::path(dir_.path().toStdString()) / "game";
        fs::create_directories(game_dir);
        fake.config["minecraft_dir"] = game_dir.string();
    }
    void TearDown() override {
        close_dialogs();
        window.reset();
    }

    // A window with the scripted picker and a recorded configuration store.
    void open_window() {
        // save_config is replaced so that saves are collected in order instead of written; restart
        // relies on the last one.
        WindowServices services = fake.make();
        services.save_config = [this](const config::Record& record) { saves.push_back(record); };
        window = std::make_unique<NorvaneClientUI>(services);
        // Each pick hands out the oldest queued path. An empty queue returns an empty string,
        // which the tab treats as a cancelled picker.
        window->desktop.pick_open_file = [this](QWidget*, const QString& title,
                                                const QString& filters) {
            picker_calls.push_back({title, filters});
            if (picks.empty()) {
                return QString();
            }
            const QString next = picks.front();
            picks.pop_front();
            return next;
        };
        window->desktop.open_web_page = [this](const QString& url) { opened.push_back(url); };
        window->show();
        // Every test starts on the cosmetics tab. Showing this tab resets the cape switch (see the
        // last test).
        window->switch_tab("cosmetics");
    }

    // The configuration as saved, for the window of the next start.
    void restart() {
        // restart needs at least one save. The last saved record becomes the configuration the new
        // window loads, as on a later start.
        ASSERT_FALSE(saves.empty());
        fake.config = saves.back();
        close_dialogs();
        window.reset();
        open_window();
    }

    // Writes a solid image of w by h pixels into the temporary folder. The format may differ from
    // the name's extension, so the tab must judge a file by its content.
    QString image(const std::string& name, int w, int h, const QColor& color = QColor("#4060a0"),
                  const char* format = "PNG") {
        QImage img(w, h, QImage::Format_RGBA8888);
        img.fill(color);
        const QString path =
            QString::fromStdString((fs::path(dir_.path().toStdString()) / name).string());
        EXPECT_TRUE(img.save(path, format));
        return path;
    }
    // Plain text under an image name, which fails to decode.
    QString garbage(const std::string& name) {
        const fs::path path = fs::path(dir_.path().toStdString()) / name;
        std::ofstream(path) << "not an image";
        return QString::fromStdString(path.string());
    }

    // The path is queued before the click so that the scripted picker hands it out.
    void upload_skin(const QString& path) {
        picks.push_back(path);
        QTest::mouseClick(button("btn_upload_skin"), Qt::LeftButton);
    }
    void upload_cape(const QString& path) {
        picks.push_back(path);
        QTest::mouseClick(window->btn_upload_cape, Qt::LeftButton);
    }
    void click_switch() { QTest::mouseClick(window->cape_switch, Qt::LeftButton); }
    void save() { QTest::mouseClick(button("btn_save_cosmetics"), Qt::LeftButton); }

    // Looks up a button by object name; a missing one is reported with that name.
    Button* button(const char* name) const {
        auto* b = window->findChild<Button*>(name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    }

    // The open message dialogs, oldest first; closes them.
    std::vector<DialogSeen> take_dialogs() {
        std::vector<DialogSeen> seen;
        for (QDialog* d : window->findChildren<QDialog*>()) {
            // Only visible dialogs count, and the message is read from the WrapLabel named
            // lbl_message.
            if (d->isVisible()) {
                seen.push_back({d->windowTitle(), d->findChild<WrapLabel*>("lbl_message")->text()});
            }
        }
        close_dialogs();
        return seen;
    }
    // Deletes every top-level QDialog of the application, not only the window's children.
    void close_dialogs() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) != nullptr) {
                delete w;
            }
        }
    }

    // Counts only image items; rectangles and captions are other variants. A loaded skin brings
    // the count to 7, and a shown cape to 8.
    int canvas_images() const {
        const auto& items = window->cosmetics_canvas->items();
        return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& i) {
            return std::holds_alternative<CanvasImage>(i);
        }));
    }
    QColor label_color(WrapLabel* label) const {
        return label->palette().color(QPalette::WindowText);
    }
    // Where saving stores its copies: the skins folder under the game folder.
    fs::path stored(const char* name) const { return game_dir / "skins" / name; }

    FakeServices fake;
    fs::path game_dir;
    std::unique_ptr<NorvaneClientUI> window;
    // Paths handed out in order by the scripted picker.
    std::deque<QString> picks;
    std::vector<PickerCall> picker_calls;
    std::vector<QString> opened;
    // Every record passed to save_config, oldest first.
    std::vector<config::Record> saves;

  private:
    QTemporaryDir dir_;
};

TEST_F(CosmeticsTabTest, FreshTabShowsPlaceholderAndALockedCapeButton) {
    open_window();
    EXPECT_EQ(window->lbl_skin_path->text(), "No skin loaded");
    EXPECT_EQ(window->lbl_cape_path->text(), "No cape loaded");
    // The placeholder text is grey; an accepted skin turns it green (see the next test).
    EXPECT_EQ(label_color(window->lbl_skin_path), QColor("#888"));
    EXPECT_FALSE(window->cape_switch->isChecked());
    // While the switch is off, the cape button is disabled and drawn with the darker fill.
    EXPECT_FALSE(window->btn_upload_cape->isEnabled());
    EXPECT_EQ(window->btn_upload_cape->fill(), "#1a1a22");
    EXPECT_EQ(canvas_images(), 0);
    EXPECT_EQ(window->cosmetics_canvas->items().size(), 8u);  // six rectangles, two captions

    const std::vector<std::pair<const char*, QString>> texts{
        {"btn_upload_skin", QString::fromUtf8("\U0001F4C2  Upload Skin (.png)")},
        {"btn_upload_cape", QString::fromUtf8("\U0001F4C2  Upload Cape (.png)")},
        {"btn_get_skin_loader", QString::fromUtf8("\U0001F310  Get CustomSkinLoader Mod")},
        {"btn_save_cosmetics", QString::fromUtf8("\U0001F4BE  Save Cosmetics")},
    };
    for (const auto& [name, text] : texts) {
        EXPECT_EQ(button(name)->text(), text);
    }
    EXPECT_EQ(window->findChild<WrapLabel*>("lbl_cosmetics_hint")->text(),
              QString::fromUtf8(
                  "\U0001F7E2  Online (Microsoft): Skin is managed by Mojang \u2014 upload at "
                  "minecraft.net.\n\n\U0001F7E1  Offline mode: Install the CustomSkinLoader mod "
                  "and the launcher will auto-apply your skin on every launch."));

    // The tab fits the window's starting size, and the preview was drawn for the size the
    // canvas is shown at, not the size it was created with.
    EXPECT_LE(window->tab_cosmetics_frame->minimumSizeHint().height(),
              window->content_area->height());
    EXPECT_EQ(window->size(), QSize(1050, 650));
    QCoreApplication::sendPostedEvents();  // any layout still pending
    const auto& head = std::get<CanvasRectangle>(window->cosmetics_canvas->items()[0]);
    EXPECT_EQ(head.top_left.x(), window->cosmetics_canvas->width() / 2 - 20);
    EXPECT_NE(window->cosmetics_canvas->size(), QSize(260, 380));

    // The link goes through the desktop hook, which records the address instead of opening a
    // browser.
    QTest::mouseClick(button("btn_get_skin_loader"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toStdString(), content::mod_page_url("customskinloader"));
    EXPECT_TRUE(opened[0].endsWith("/mod/customskinloader"));
}

TEST_F(CosmeticsTabTest, SkinMustBe64By32Or64By64InAnyFormat) {
    struct Case {
        const char* name;
        int w;
        int h;
        const char* format;
        bool accepted;
    };
    // Only 64 by 32 and 64 by 64 pass; 64 by 48, 32 by 64 and 128 by 128 are refused.
    const std::vector<Case> cases{
        {"a.png", 64, 32, "PNG", true},    {"b.png", 64, 64, "PNG", true},
        {"c.png", 64, 64, "BMP", true},  // BMP bytes under a PNG name
        {"d.png", 64, 48, "PNG", false},   {"e.png", 32, 64, "PNG", false},
        {"f.png", 128, 128, "PNG", false},
    };
    open_window();
    QString last_accepted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = image(c.name, c.w, c.h, "#4060a0", c.format);
        upload_skin(path);
        // Collecting the dialogs also closes them, so each case starts without an open dialog.
        const auto dialogs = take_dialogs();
        if (c.accepted) {
            EXPECT_TRUE(dialogs.empty());
            last_accepted = path;
            EXPECT_EQ(window->lbl_skin_path->text(), QString::fromUtf8("\u2714 ") + c.name);
            EXPECT_EQ(label_color(window->lbl_skin_path), QColor("#55ff55"));
            // Each accepted skin replaces the previous one, so the count stays at 7 rather than
            // growing.
            EXPECT_EQ(canvas_images(), 7);
        } else {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, "Invalid Skin");
            EXPECT_EQ(dialogs[0].message,
                      QString::fromUtf8("Skin must be a 64\u00D732 or 64\u00D764 PNG file."));
        }
        // A refused file changes nothing.
        EXPECT_EQ(window->_skin_path, last_accepted);
        ASSERT_TRUE(window->_skin_pil_image);
        // The kept image is in RGBA8888 whatever format the file held, BMP included.
        EXPECT_EQ(window->_skin_pil_image->format(), QImage::Format_RGBA8888);
    }
    // The first picker call is the one made for a.png.
    EXPECT_EQ(picker_calls.front().title, "Select Minecraft Skin");
    EXPECT_EQ(picker_calls.front().filters, "PNG Images (*.png);;All Files (*.*)");

    // A file that does not decode, and a cancelled picker.
    upload_skin(garbage("broken.png"));
    auto dialogs = take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Load Error");
    EXPECT_TRUE(dialogs[0].message.startsWith("Could not load skin: "))
        << dialogs[0].message.toStdString();
    EXPECT_GT(dialogs[0].message.size(), QString("Could not load skin: ").size());
    // An empty path from the picker counts as cancelled: no dialog appears and the skin stays as
    // it was.
    upload_skin("");
    EXPECT_TRUE(take_dialogs().empty());
    EXPECT_EQ(window->_skin_path, last_accepted);
}

TEST_F(CosmeticsTabTest, CapeOfAnySizeOnlyWhileSwitchedOn) {
    open_window();
    upload_skin(image("skin.png", 64, 64));
    // Switching on enables the cape button and gives it the lighter fill.
    click_switch();
    EXPECT_TRUE(window->_cape_enabled);
    EXPECT_TRUE(window->btn_upload_cape->isEnabled());
    EXPECT_EQ(window->btn_upload_cape->fill(), "#2b2b36");
    // Sizes that no skin rule allows are accepted for a cape, down to 3 by 3.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{22, 17}, {512, 256}, {3, 3}}) {
        upload_cape(image("cape" + std::to_string(w) + ".png", w, h));
        EXPECT_TRUE(take_dialogs().empty());
        EXPECT_EQ(window->_cape_pil_image->size(), QSize(w, h));
        // Skin and cape together give the skin's 7 images plus one.
        EXPECT_EQ(canvas_images(), 8);
    }
    EXPECT_EQ(picker_calls.back().title, "Select Minecraft Cape");
    EXPECT_EQ(window->lbl_cape_path->text(), QString::fromUtf8("\u2714 cape3.png"));

    upload_cape(garbage("cape.bin"));
    const auto dialogs = take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Load Error");
    EXPECT_TRUE(dialogs[0].message.startsWith("Could not load cape: "));
    // The undecodable file leaves the 3 by 3 cape from before in place.
    EXPECT_EQ(window->_cape_pil_image->size(), QSize(3, 3));

    // Switched off: the cape disappears from the preview and its button locks; the image
    // stays chosen.
    click_switch();
    EXPECT_FALSE(window->btn_upload_cape->isEnabled());
    EXPECT_EQ(window->btn_upload_cape->fill(), "#1a1a22");
    // The count drops back to the skin's 7 images.
    EXPECT_EQ(canvas_images(), 7);
    EXPECT_TRUE(window->_cape_pil_image);
    EXPECT_TRUE(saves.empty());  // toggling saves nothing
}

TEST_F(CosmeticsTabTest, SaveStoresCopiesAndSurvivesARestartUntouched) {
    fs::create_directories(game_dir / "skins");
    // An earlier file at the stored path is overwritten by saving.
    std::ofstream(stored("custom_skin.png")) << "an earlier skin";
    open_window();
    const QString skin = image("my skin.png", 64, 32, "#aa3300");
    const QString cape = image("my cape.png", 64, 32, "#0033aa");
    upload_skin(skin);
    click_switch();
    upload_cape(cape);
    save();

    // Equal bytes show that the files were copied, not decoded and re-encoded.
    EXPECT_EQ(read_bytes(stored("custom_skin.png")), read_bytes(skin.toStdString()));
    EXPECT_EQ(read_bytes(stored("custom_cape.png")), read_bytes(cape.toStdString()));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["skin_path"], stored("custom_skin.png").string());
    EXPECT_EQ(saves[0]["cape_path"], stored("custom_cape.png").string());
    EXPECT_EQ(saves[0]["cape_enabled"], true);
    EXPECT_EQ(saves[0]["login_mode"], "offline");  // the rest of the record goes along
    // The window's own configuration is the record it saved.
    EXPECT_EQ(window->config_data, saves[0]);
    // The window keeps pointing at the user's own files.
    EXPECT_EQ(window->_skin_path, skin);
    EXPECT_EQ(window->_cape_path, cape);
    auto dialogs = take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Cosmetics Saved");
    EXPECT_EQ(dialogs[0].message,
              QString::fromUtf8("\u2714 Your skin and cape have been saved!\n\nThey will be "
                                "applied the next time you launch Minecraft."));
    ASSERT_EVENTUALLY(
        window->txt_logs->toPlainText().contains("[System] Cosmetics saved successfully."));

    // Next start: the saved files are shown and saving again leaves them alone.
    const FileStamp skin_before = FileStamp::of(stored("custom_skin.png"));
    const FileStamp cape_before = FileStamp::of(stored("custom_cape.png"));
    restart();
    EXPECT_EQ(window->lbl_skin_path->text(), QString::fromUtf8("\u2714 custom_skin.png"));
    EXPECT_EQ(window->lbl_cape_path->text(), QString::fromUtf8("\u2714 custom_cape.png"));
    EXPECT_TRUE(window->cape_switch->isChecked());
    EXPECT_EQ(canvas_images(), 8);
    save();
    dialogs = take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Cosmetics Saved");
    // Equal stamps mean the stored files were neither replaced nor rewritten, because the
    // configured paths now point at them.
    EXPECT_TRUE(FileStamp::of(stored("custom_skin.png")) == skin_before);
    EXPECT_TRUE(FileStamp::of(stored("custom_cape.png")) == cape_before);
    ASSERT_EQ(saves.size(), 2u);
    // The second save writes the same record again.
    EXPECT_EQ(saves[1], saves[0]);
}

TEST_F(CosmeticsTabTest, SaveWithCapeOffOrNothingChosen) {
    open_window();
    save();
    ASSERT_EQ(saves.size(), 1u);
    // With nothing chosen, both paths are empty and no skins folder is created.
    EXPECT_EQ(saves[0]["skin_path"], "");
    EXPECT_EQ(saves[0]["cape_path"], "");
    EXPECT_EQ(saves[0]["cape_enabled"], false);
    EXPECT_EQ(take_dialogs().at(0).title, "Cosmetics Saved");
    EXPECT_FALSE(fs::exists(game_dir / "skins"));

    const QString cape = image("cape.png", 64, 32);
    upload_skin(image("skin.png", 64, 64));
    click_switch();
    upload_cape(cape);
    // The cape is chosen and then switched off before saving.
    click_switch();
    save();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1]["skin_path"], stored("custom_skin.png").string());
    // With the cape off, its path still points at the user's file and no cape copy is made; the
    // skin is copied as usual.
    EXPECT_EQ(saves[1]["cape_path"], cape.toStdString());
    EXPECT_EQ(saves[1]["cape_enabled"], false);
    EXPECT_TRUE(fs::exists(stored("custom_skin.png")));
    EXPECT_FALSE(fs::exists(stored("custom_cape.png")));
}

TEST_F(CosmeticsTabTest, DeletedConfiguredSkinShowsNothingAndKeepsItsPath) {
    // The configured skin path points at a file that does not exist.
    const std::string gone = (game_dir / "skins" / "custom_skin.png").string();
    fake.config["skin_path"] = gone;
    fake.config["cape_path"] = garbage("damaged cape.png").toStdString();
    fake.config["cape_enabled"] = true;
    open_window();
    // Neither the missing file nor the one that fails to decode is shown, and neither is reported.
    EXPECT_EQ(window->lbl_skin_path->text(), "No skin loaded");
    EXPECT_EQ(window->lbl_cape_path->text(), "No cape loaded");
    EXPECT_EQ(canvas_images(), 0);
    EXPECT_TRUE(take_dialogs().empty());  // nothing is reported
    save();
    ASSERT_EQ(saves.size(), 1u);
    // A missing skin file is not copied, and its configured path is saved unchanged.
    EXPECT_EQ(saves[0]["skin_path"], gone);
    // A file that does not decode is still stored as it is; only the preview needs decoding.
    EXPECT_EQ(saves[0]["cape_path"], stored("custom_cape.png").string());
    EXPECT_EQ(take_dialogs().at(0).title, "Cosmetics Saved");
}

TEST_F(CosmeticsTabTest, FailedCopyStopsWithTheConfigurationUnchanged) {
    struct Case {
        const char* name;
        const char* blocked;  // made a folder, so nothing can be written there
        const char* message;
        bool skin_stored;
    };
    // The skin is copied before the cape. When the skin's path is blocked nothing is stored; when
    // the cape's is blocked, the skin copy is already in place.
    const std::vector<Case> cases{
        {"skin", "custom_skin.png", "Could not copy skin: ", false},
        {"cape", "custom_cape.png", "Could not copy cape: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a skins folder that holds only the blocked path.
        fs::remove_all(game_dir / "skins");
        fs::create_directories(stored(c.blocked));
        saves.clear();
        open_window();
        // The configuration before the attempt, to show that a failed save leaves it unchanged.
        const config::Record before = window->config_data;
        upload_skin(image("skin.png", 64, 64));
        click_switch();
        upload_cape(image("cape.png", 64, 32));
        save();
        const auto dialogs = take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "Save Error");
        EXPECT_TRUE(dialogs[0].message.startsWith(c.message)) << dialogs[0].message.toStdString();
        // No record reaches save_config when a copy fails.
        EXPECT_TRUE(saves.empty());
        EXPECT_EQ(window->config_data, before);
        EXPECT_EQ(fs::is_regular_file(stored("custom_skin.png")), c.skin_stored);
        // No half-written file is left beside the stored ones.
        for (const auto& entry : fs::directory_iterator(game_dir / "skins")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "custom_skin.png" || name == "custom_cape.png") << name;
        }
        window.reset();
    }
}

TEST_F(CosmeticsTabTest, ShowingTheTabResetsTheSwitchButKeepsImagesInMemory) {
    const QString saved_skin = image("saved.png", 64, 64, "#112233");
    // A skin saved earlier is loaded into memory when the window opens.
    fake.config["skin_path"] = saved_skin.toStdString();
    fake.config["cape_enabled"] = false;
    open_window();
    ASSERT_TRUE(window->_skin_pil_image);
    EXPECT_EQ(window->_skin_path, saved_skin);

    const QString unsaved = image("unsaved.png", 64, 32, "#445566");
    upload_skin(unsaved);
    click_switch();
    EXPECT_TRUE(window->btn_upload_cape->isEnabled());

    // Leaving the tab and coming back turns the switch off and locks the cape button.
    window->switch_tab("play");
    window->switch_tab("cosmetics");
    EXPECT_FALSE(window->cape_switch->isChecked());
    EXPECT_FALSE(window->_cape_enabled);
    EXPECT_FALSE(window->btn_upload_cape->isEnabled());
    EXPECT_EQ(window->btn_upload_cape->fill(), "#1a1a22");
    // The unsaved upload is still the skin held in memory, not the configured one.
    EXPECT_EQ(window->_skin_pil_image->size(), QSize(64, 32));
    EXPECT_EQ(window->_skin_path, unsaved);
    EXPECT_EQ(window->lbl_skin_path->text(), QString::fromUtf8("\u2714 unsaved.png"));
}

}  // namespace
}  // namespace norvane::ui::testing
