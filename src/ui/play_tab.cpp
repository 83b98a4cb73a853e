// The play tab: greeting and status (row 0), banner (row 1), log console (row 2) and the
// launch bar with the version box, progress and PLAY (row 3); the release list of the
// version box and the launch state.
#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "ui/launch_reporter.h"
#include "ui/screen_support.h"

namespace norvane::ui {
namespace {

constexpr const char* kBarFill = "#0a0a0d";
constexpr const char* kRunningFill = "#555";
// The version selected when the configuration has no selected_version yet.
constexpr const char* kDefaultVersion = "1.20.1";
constexpr const char* kStatusColor = "#88aa88";
// show_launch_status colours the status red only when the text equals this string exactly.
constexpr const char* kLaunchErrorStatus = "Error occurred during launch";

// A fixed-height bar across the tab: fill, thin border, rounded corners.
Frame* make_bar(QWidget* parent, const QString& border, int height) {
    auto* bar = new Frame(parent, kBarFill, border, 1, 10);
    bar->setFixedHeight(height);
    return bar;
}

// An editable combo box whose arrow is drawn on the accent-coloured drop-down button.
class VersionBox : public QComboBox {
  public:
    using QComboBox::QComboBox;

  protected:
    // The style sheet hides the native down-arrow by giving it no image and zero size. This paints
    // a replacement triangle centred in the arrow sub-control: 9 pixels wide with its flat edge
    // 2.5 pixels above the centre and its tip 3 pixels below. It is white when enabled and grey
    // while set_launch_state has disabled the box.
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect arrow_area =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        const QPointF c = QRectF(arrow_area).center();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? QColor("white") : QColor("#aaaaaa"));
        painter.drawPolygon(QPolygonF{
            {c.x() - 4.5, c.y() - 2.5}, {c.x() + 4.5, c.y() - 2.5}, {c.x(), c.y() + 3.0}});
    }
};

QComboBox* make_version_box(QWidget* parent, const QString& border, const QString& accent,
                            const QString& accent_hover) {
    auto* box = new VersionBox(parent);
    box->setEditable(true);
    // Typed text is launched as it is: never completed from the list ("1.20" stays 1.20),
    // never added to it.
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    // Built-in entries shown until load_versions_list replaces them with the fetched list.
    box->addItems({"1.20.1", "1.16.5", "1.8.9"});
    box->setFixedWidth(120);
    box->setFixedHeight(28);
    box->setStyleSheet(
        QString("QComboBox { background-color: #343638; color: #dce4ee; border: 2px solid %1; "
                "border-radius: 6px; padding: 0 6px; }"
                "QComboBox:disabled { color: #777788; }"
                "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: right; "
                "width: 22px; background: %2; border-top-right-radius: 4px; "
                "border-bottom-right-radius: 4px; }"
                "QComboBox::drop-down:hover { background: %3; }"
                "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
                "QComboBox QAbstractItemView { background-color: #2b2b36; color: #dce4ee; "
                "border: 1px solid %1; selection-background-color: %3; outline: none; }")
            .arg(border, accent, accent_hover));
    // Gives the drop-down list's scroll bars the dark style.
    apply_dark_scroll_bars(box->view());
    return box;
}

}  // namespace

// A single-column grid in which row 2 (the log console) takes all extra height and the other rows
// keep their fixed sizes. The launch reporter is created first.
void NorvaneClientUI::setup_play_tab_ui() {
    launch_reporter = std::make_shared<LaunchReporter>(this);

    auto* grid = new QGridLayout(tab_play_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    // Row 0: greeting and status.
    greeting_box = make_bar(tab_play_frame, color_border, 65);
    greeting_box->setObjectName("greeting_box");
    auto* greeting_row = new QHBoxLayout(greeting_box);
    greeting_row->setContentsMargins(0, 0, 0, 0);
    greeting_row->setSpacing(0);
    // The greeting holds the player's name: a long one is cut rather than widening the window.
    lbl_welcome = new ElidedLabel("Welcome to NorvaneClient!", greeting_box);
    lbl_welcome->setFont(theme_font("Arial Black", 16, true));
    set_text_color(lbl_welcome, "white");
    lbl_welcome->setObjectName("lbl_welcome");
    greeting_row->addWidget(with_spacing(greeting_box, lbl_welcome, 20, 15, 20, 15));
    greeting_row->addStretch(1);
    lbl_status =
        make_label("Ready to Play", theme_font("Arial", 12, true), kStatusColor, greeting_box);
    lbl_status->setObjectName("lbl_status");
    greeting_row->addWidget(with_spacing(greeting_box, lbl_status, 20, 18, 20, 18));
    grid->addWidget(with_spacing(tab_play_frame, greeting_box, 0, 0, 0, 15), 0, 0);

    // Row 1: the banner, when there is one.
    if (banner_image) {
        banner_label = new QLabel(tab_play_frame);
        banner_label->setObjectName("banner_label");
        banner_label->setPixmap(*banner_image);
        banner_label->setAlignment(Qt::AlignCenter);
        // A minimum width of 1 lets the label shrink below the banner's width, so a wide banner
        // does not set the window's minimum width. The centred pixmap is clipped instead.
        banner_label->setMinimumWidth(1);
        grid->addWidget(with_spacing(tab_play_frame, banner_label, 0, 0, 0, 15), 1, 0);
    }

    // Row 2: the log console.
    build_log_console(tab_play_frame);

    // Row 3: the launch bar.
    auto* launch_bar = make_bar(tab_play_frame, color_border, 85);
    launch_bar->setObjectName("launch_bar");
    auto* bar_grid = new QGridLayout(launch_bar);
    bar_grid->setContentsMargins(0, 0, 0, 0);
    bar_grid->setSpacing(0);
    // Columns 0 and 1 (the version row and the progress bar) share the extra width equally. Column
    // 2 (PLAY) keeps its fixed size.
    bar_grid->setRowStretch(0, 1);
    bar_grid->setColumnStretch(0, 1);
    // The bar grows up to its 320 pixels as the window widens, sharing the room with row 0.
    bar_grid->setColumnStretch(1, 1);
    grid->addWidget(launch_bar, 3, 0);

    auto* version_row = new Frame(launch_bar);
    auto* row = new QHBoxLayout(version_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(
        make_label("Select Version:", theme_font("Arial", 11, true), "#888", version_row));
    row->addSpacing(10);
    dd_versions = make_version_box(version_row, color_border, color_norvane, color_norvane_hover);
    dd_versions->setObjectName("dd_versions");
    // Only a user's choice emits textActivated. The setCurrentIndex call in load_versions_list
    // therefore does not rewrite selected_version or log a selection.
    connect(dd_versions, &QComboBox::textActivated, this,
            [this](const QString& text) { on_version_selected(text.toStdString()); });
    row->addWidget(dd_versions);
    row->addSpacing(20);
    // Starts empty. set_launch_state(false) empties it again after a launch.
    progress_label = make_label("", theme_font("Arial", 11), "#aaa", version_row);
    progress_label->setObjectName("progress_label");
    row->addWidget(with_spacing(version_row, progress_label, 5, 0, 5, 0));
    row->addStretch(1);
    bar_grid->addWidget(with_spacing(launch_bar, version_row, 20, 10, 20, 10), 0, 0);

    progress_bar = new QProgressBar(launch_bar);
    progress_bar->setObjectName("progress_bar");
    // Launch progress is counted in kProgressSteps steps, from 0 up to the full bar.
    progress_bar->setRange(0, kProgressSteps);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(8);
    // 320 wide when there is room; on a narrow window it gives way to the version row.
    progress_bar->setMaximumWidth(320);
    progress_bar->setMinimumWidth(120);
    // Expanding up to the 320-pixel maximum, with 120 as its floor.
    progress_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    progress_bar->setStyleSheet(
        QString("QProgressBar { background-color: #181822; border: none; border-radius: 4px; }"
                "QProgressBar::chunk { background-color: %1; border-radius: 4px; }")
            .arg(color_norvane));
    bar_grid->addWidget(with_spacing(launch_bar, progress_bar, 10, 10, 10, 10), 0, 1);

    btn_play = new Button("PLAY", launch_bar);
    btn_play->setObjectName("btn_play");
    btn_play->configure(color_norvane, "white", color_norvane_hover);
    btn_play->set_corner_radius(8);
    btn_play->setFont(theme_font("Arial Black", 18, true));
    btn_play->setFixedSize(150, 50);
    // set_launch_state(true) disables the button, so PLAY cannot start a second launch while one
    // is running.
    connect(btn_play, &QPushButton::clicked, this, [this] { handle_launch(); });
    bar_grid->addWidget(with_spacing(launch_bar, btn_play, 20, 15, 20, 15), 0, 2);
}

// The saved version is read on the UI thread and copied into the worker. The worker fetches the
// releases and puts the saved version first when it is missing, then posts the list back to the
// window. For example, a saved "1.20" absent from the fetched ids gives ["1.20", ...], so findText
// still finds it and the box keeps showing the user's choice. The worker touches no widget itself;
// it reports only through the log sink.
void NorvaneClientUI::load_versions_list() {
    const std::string saved = record_text(config_data, "selected_version", kDefaultVersion);
    start_worker([releases = services_.get_minecraft_releases, saved, log = log_sink(),
                  window = QPointer<NorvaneClientUI>(this)] {
        try {
            log("[System] Loading version list from Mojang APIs...");
            engine::ReleaseList list = releases();
            std::vector<std::string>& versions = list.ids;
            if (std::find(versions.begin(), versions.end(), saved) == versions.end()) {
                versions.insert(versions.begin(), saved);
            }
            QStringList items;
            for (const std::string& version : versions) {
                items.append(QString::fromStdString(version));
            }
            // The box is changed only on the UI thread, and only if the window still exists.
            post_to_window(window, [items, saved](NorvaneClientUI& w) {
                // Clearing first replaces the three built-in entries instead of adding to them.
                w.dd_versions->clear();
                w.dd_versions->addItems(items);
                w.dd_versions->setCurrentIndex(
                    w.dd_versions->findText(QString::fromStdString(saved)));
            });
            // A failed fetch still returns ids to show, so it is logged as a warning rather than
            // an error.
            if (list.failure) {
                log("[System Warning] Could not fetch the release list (" + *list.failure +
                    "); showing the launcher's built-in releases instead.");
            } else {
                // The count includes an inserted saved version: ten fetched ids plus a missing
                // saved one log "Loaded 11".
                log("[System] Loaded " + std::to_string(versions.size()) +
                    " release versions successfully.");
            }
        } catch (...) {
            log("[System Error] Could not load online versions: " + current_error_message());
        }
    });
}

// Every user selection, including typed text, is saved to the configuration at once.
void NorvaneClientUI::on_version_selected(const std::string& version) {
    config_data["selected_version"] = version;
    save_config();
    log_to_console("[System] Selected version: " + version);
}

// The status takes the error red only for the exact launch-error text; any other text uses the
// normal status green.
void NorvaneClientUI::show_launch_status(const QString& text) {
    lbl_status->setText(text);
    QPalette p = lbl_status->palette();
    p.setColor(QPalette::WindowText,
               theme_color(text == kLaunchErrorStatus ? color_accent_red : kStatusColor));
    lbl_status->setPalette(p);
}

// While a launch runs, PLAY and the version box are disabled so neither the launch nor the version
// can change. Ending the launch restores them and resets the progress bar and label.
void NorvaneClientUI::set_launch_state(bool state) {
    is_launching = state;
    if (state) {
        btn_play->setEnabled(false);
        btn_play->setText("RUNNING...");
        btn_play->configure(kRunningFill, {});
        dd_versions->setEnabled(false);
    } else {
        btn_play->setEnabled(true);
        btn_play->setText("PLAY");
        btn_play->configure(color_norvane, {});
        dd_versions->setEnabled(true);
        progress_bar->setValue(0);
        progress_label->setText("");
    }
}

}  // namespace norvane::ui
