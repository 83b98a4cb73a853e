// The launcher's main window: the background, the login screen, the dashboard with its
// sidebar and five tabs, the shared dialogs and the log console. All screens are built and
// driven by methods of this one class; one source file per screen or tab.
//
// Every method runs on the UI thread except log_to_console and log_sink, which any thread
// may call. Worker threads reach the window through post_to_ui (ui/ui_thread.h).
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "ui/content_services.h"
#include "ui/desktop_services.h"
#include "ui/log_view.h"
#include "ui/theme.h"
#include "ui/window_services.h"

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QTabWidget;

namespace norvane::ui {

class ConsoleQueue;
class LaunchReporter;
class DrawingCanvas;
class ScrollableFrame;
class SegmentedButton;
class SwitchButton;
namespace content_state {
struct State;
}  // namespace content_state

// The folder holding the program's own files (the executable's folder) joined with
// relative_path.
std::string resource_path(const std::string& relative_path);

class NorvaneClientUI : public QMainWindow {
  public:
    explicit NorvaneClientUI(WindowServices services = default_window_services());
    ~NorvaneClientUI() override;

    NorvaneClientUI(const NorvaneClientUI&) = delete;
    NorvaneClientUI& operator=(const NorvaneClientUI&) = delete;

    // --- window, theme and navigation ---
    void on_close();
    // Shows the window (also when it was hidden or minimised), raises it above the others and
    // gives it the focus.
    void bring_to_front();
    void load_images();
    void update_bg_image();
    void on_resize(QEvent* event);
    void create_main_dashboard();
    // "play", "settings", "mods", "resourcepacks" or "cosmetics"; any other name shows no tab.
    void switch_tab(const QString& tab_name);

    // --- dialogs and log console ---
    // Any thread. The line (and a line break) is appended at the next turn of the UI loop.
    void log_to_console(const std::string& text);
    // A log sink that stays safe to call from any thread even after the window is gone
    // (lines logged then are dropped). Hand this to workers and the engine.
    std::function<void(const std::string&)> log_sink() const;
    void clear_logs();
    void show_error_dialog(const QString& title, const QString& message);
    void show_info_dialog(const QString& title, const QString& message);
    // The error dialog "Launch Failed" with the message of the engine's "LAUNCH ERROR" line.
    void show_launch_failed_dialog(const std::string& message);
    // The error dialog "Game Crashed" for a game that exited with a code other than 0: the
    // code, the crash report of the run, and the game's last output lines below them.
    void show_game_crashed_dialog(const engine::GameExit& exit);

    // --- login screen and session (login_screen.cpp, session.cpp) ---
    void create_login_screen();
    void setup_offline_tab();
    void setup_online_tab();
    // Shows the dashboard for a stored session, else the card; renews a stored Microsoft
    // session in the background.
    void check_auto_login();
    void show_login_screen();
    // Fills the dashboard's name labels, starts the version-list load (after the first frame
    // when the hidden parts wait for it), shows the dashboard.
    void show_dashboard_screen();
    void handle_offline_login();
    // Starts a Microsoft sign-in on a worker thread of its own and returns at once.
    void handle_microsoft_browser_login();
    void finish_ms_login(const std::string& username);
    virtual void handle_logout();
    // Stores `fresh` as the session record and saves, but only while the stored session is
    // still `started_from`: a renewal that finishes after a logout or a new sign-in gives way
    // to it. True when stored.
    bool replace_session_if_unchanged(const config::Record& started_from,
                                      const config::Record& fresh);

    // Saves config_data through the configuration store.
    void save_config();

    // --- play tab and launch controller (play_tab.cpp, launch_controller.cpp) ---
    // Starts loading the release list into dd_versions on a worker thread of its own.
    void load_versions_list();
    // The user picked `version` from the version box's list.
    void on_version_selected(const std::string& version);
    // PLAY: checks and locks the launch, then hands it to a worker thread.
    void handle_launch();
    void set_launch_state(bool state);
    // Shows a launch status in lbl_status: in the error red while it is the engine's
    // "Error occurred during launch", in its normal colour otherwise.
    void show_launch_status(const QString& text);
    // The pre-launch preparation of the game folder for the release `version`: resource packs
    // in options.txt, the local skin and cape and the skin loader's configuration. Never
    // fails.
    void _apply_cosmetics_and_options(const std::string& mc_dir, const std::string& version);
    // The engine's callbacks. Any thread; their widget work is posted to the UI thread.
    void set_status(const std::string& text);
    void set_progress(std::int64_t val);
    void set_max(std::int64_t val);
    void hide_launcher();
    void unhide_launcher();
    void update_progress_bar();

    // --- tabs ---
    void setup_play_tab_ui();
    void setup_settings_tab_ui();
    // Settings tab.
    void browse_minecraft_dir();
    void browse_java_path();
    void on_ram_slider_change(int value);
    void save_settings();
    void setup_mods_tab_ui();
    void setup_resourcepacks_tab_ui();
    void setup_cosmetics_tab_ui();
    virtual void refresh_installed_mods();
    virtual void refresh_installed_resourcepacks();
    virtual void refresh_skin_preview();

    // --- cosmetics ---
    void on_cape_toggle();
    void upload_skin_file();
    void upload_cape_file();
    void save_cosmetics();
    void _render_skin_preview();

    // Palette.
    QString color_norvane;
    QString color_norvane_hover;
    QString color_bg_dark;
    QString color_card_bg;
    QString color_border;
    QString color_accent_red;

    config::Record config_data;
    std::string logo_path;
    std::string bg_path;
    std::string banner_path;
    std::string current_user;
    std::string login_mode;
    bool is_launching = false;

    std::optional<QPixmap> logo_image;    // 90 x 90
    std::optional<QPixmap> logo_small;    // 40 x 40
    std::optional<QImage> bg_decoded;     // the background as loaded, kept for rescaling
    QPixmap bg_image;                     // the background scaled to the window
    std::optional<QPixmap> banner_image;  // 800 x 160

    QLabel* bg_label = nullptr;
    Frame* login_container = nullptr;
    Frame* main_container = nullptr;
    Frame* sidebar = nullptr;
    Frame* profile_box = nullptr;
    Frame* content_area = nullptr;
    Button* btn_nav_play = nullptr;
    Button* btn_nav_settings = nullptr;
    Button* btn_nav_mods = nullptr;
    Button* btn_nav_resourcepacks = nullptr;
    Button* btn_nav_cosmetics = nullptr;
    Button* btn_nav_logout = nullptr;
    ElidedLabel* lbl_username = nullptr;  // the player name, cut with "…" when long
    QLabel* lbl_login_type = nullptr;
    Frame* tab_play_frame = nullptr;
    Frame* tab_settings_frame = nullptr;
    Frame* tab_mods_frame = nullptr;
    Frame* tab_resourcepacks_frame = nullptr;
    Frame* tab_cosmetics_frame = nullptr;
    LogView* txt_logs = nullptr;

    // Play tab.
    Frame* greeting_box = nullptr;
    ElidedLabel* lbl_welcome = nullptr;
    QLabel* lbl_status = nullptr;
    QLabel* banner_label = nullptr;  // only when banner_image exists
    QComboBox* dd_versions = nullptr;
    QLabel* progress_label = nullptr;
    QProgressBar* progress_bar = nullptr;  // 0 to kProgressSteps
    Button* btn_play = nullptr;
    static constexpr int kProgressSteps = 1000;
    // The engine callbacks' shared state: the progress counters and the way back to this
    // window. The callbacks hold it, not the window, so they stay safe to call after the
    // window is gone.
    std::shared_ptr<LaunchReporter> launch_reporter;

    // Login card.
    QTabWidget* login_tabs = nullptr;
    QWidget* tab_offline = nullptr;
    QWidget* tab_online = nullptr;
    QLineEdit* ent_offline_user = nullptr;

    // Settings tab.
    QLineEdit* ent_mc_dir = nullptr;
    QLabel* lbl_ram_title = nullptr;
    QSlider* slider_ram = nullptr;
    QLineEdit* ent_java_path = nullptr;

    // Cosmetics: the images shown in the preview, the chosen files and the cape switch.
    std::optional<QImage> _skin_pil_image;
    std::optional<QImage> _cape_pil_image;
    QString _skin_path;
    QString _cape_path;
    bool _cape_enabled = false;
    bool _cape_switch_var = false;
    DrawingCanvas* cosmetics_canvas = nullptr;
    WrapLabel* lbl_skin_path = nullptr;
    WrapLabel* lbl_cape_path = nullptr;
    SwitchButton* cape_switch = nullptr;
    Button* btn_upload_cape = nullptr;

    // File pickers and the web browser; tests replace them.
    DesktopServices desktop = default_desktop_services();

    // --- mods and resource-packs tabs (mods_tab.cpp, resourcepacks_tab.cpp, content_tab.cpp)
    // Installed items: each operation reads config_data["minecraft_dir"] anew.
    void delete_mod_file(const std::string& filename);
    void delete_pack_file(const std::string& name);
    void rename_mod_file(const std::string& filename);
    void rename_pack_file(const std::string& name);
    void upload_mod_files();
    void upload_pack_files();
    void open_mods_folder();
    void open_resourcepacks_folder();
    // Views and the Modrinth browser.
    void switch_mods_sub_tab(const QString& value);
    void switch_packs_sub_tab(const QString& value);
    void search_modrinth_mods();
    void search_modrinth_packs();
    void display_mods_search_results(const nlohmann::ordered_json& hits);
    void display_packs_search_results(const nlohmann::ordered_json& hits);
    void load_project_icon_async(const std::string& icon_url, QLabel* icon_label);
    // project_type: "mod" or "resourcepack".
    void show_modrinth_versions_dialog(const nlohmann::ordered_json& hit,
                                       const std::string& project_type);
    void render_versions_list(ScrollableFrame* list, const nlohmann::ordered_json& versions,
                              const QString& project_title, const std::string& project_type,
                              QDialog* dialog);
    void download_specific_version(const nlohmann::ordered_json& version,
                                   const QString& project_title, const std::string& project_type,
                                   Button* button, QDialog* dialog);
    // The game release the content is for: the text of the play tab's version box (the
    // child widget named "dd_versions") when there is one, else the configuration's
    // selected_version, else "1.20.1".
    std::string selected_game_version() const;

    ContentServices content_services = default_content_services();
    SegmentedButton* mods_sub_tabs = nullptr;
    Frame* frame_my_mods = nullptr;
    ScrollableFrame* mods_list_scrollable = nullptr;
    Frame* frame_get_mods = nullptr;
    QLineEdit* ent_mods_search = nullptr;
    Button* btn_mods_search = nullptr;
    ScrollableFrame* mods_search_scrollable = nullptr;
    SegmentedButton* packs_sub_tabs = nullptr;
    Frame* frame_my_packs = nullptr;
    ScrollableFrame* packs_list_scrollable = nullptr;
    Frame* frame_get_packs = nullptr;
    QLineEdit* ent_packs_search = nullptr;
    Button* btn_packs_search = nullptr;
    ScrollableFrame* packs_search_scrollable = nullptr;
    // What Modrinth knows about the installed mods and packs (content_state.h); made when
    // first needed.
    std::shared_ptr<content_state::State> installed_state;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    // Creates the stored game folder and its sub-folders; a folder that cannot be used is
    // logged and kept in game_folder_error_.
    void make_game_folder_at_start();
    // Whether PLAY may go on in the game folder: no start-up problem, or the folder can be
    // used now. Shows the "Launch Error" dialog when it cannot.
    bool game_folder_usable(const std::string& minecraft_dir);
    void build_log_console(QWidget* parent);
    void append_to_console(const QString& block);
    void scroll_console_to_end();
    // A message too tall for its dialog is shortened, and then logged whole unless
    // whole_text_logged says the console holds it already. Details (lines of text) make the
    // dialog larger, with the lines in a box of their own below the message.
    void show_message_dialog(const QString& title, const QString& message, bool is_error,
                             bool whole_text_logged = false, const QString& details = {});
    void add_nav_buttons(QWidget* sidebar_widget);
    void build_profile_box(QWidget* sidebar_widget);
    // The parts left for after the first frame (build_hidden_parts_later): each is built
    // once, when first asked for or when the first frame has been painted.
    bool stored_session_opens_dashboard() const;
    void build_login_screen();
    void ensure_login_screen();
    void ensure_tab_built(const QString& tab_name);
    void build_hidden_parts();
    // Runs the work at once, or (build_hidden_parts_later) after the first frame when that
    // has not been painted yet: work that competes with the first frame for the processor.
    void run_after_first_frame(std::function<void()> work);

    WindowServices services_;
    // Why the stored game folder could not be used at start; cleared once it can be.
    std::optional<std::string> game_folder_error_;
    std::shared_ptr<ConsoleQueue> console_queue_;
    struct PendingImages;
    std::unique_ptr<PendingImages> start_image_decoding() const;
    void take_background(PendingImages& pending);
    std::unique_ptr<PendingImages> pending_images_;
    std::future<void> font_warmup_;
    bool login_screen_pending_ = false;
    bool first_frame_shown_ = false;
    std::vector<std::function<void()>> after_first_frame_;
    QStringList tabs_pending_;
};

}  // namespace norvane::ui
