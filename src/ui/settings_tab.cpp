// The settings tab: game folder, memory and Java path. The fields are filled from the
// configuration once; nothing is stored until "Save Settings".
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/screen_support.h"

namespace norvane::ui {
namespace {

constexpr const char* kGroupLabelColor = "#ccc";
constexpr const char* kEntryFill = "#121217";
constexpr const char* kBrowseFill = "#2b2b36";
constexpr const char* kBrowseHover = "#3d3d4e";
constexpr int kMinRam = 1;
constexpr int kMaxRam = 8;
constexpr int kDefaultRam = 4;

// Builds the memory group's title from a number given as text, e.g. "6" gives "RAM Allocation: 6
// GB"; both the stored text and the slider's value go through it.
QString ram_title(const std::string& gigabytes) {
    return QString::fromStdString("RAM Allocation: " + gigabytes + " GB");
}

// The stored memory size as a slider position: a number is truncated, anything else is the
// default.
int stored_ram(const config::Record& record) {
    const auto it = record.find("jvm_ram");
    if (it == record.end() || !it->is_number()) {
        return kDefaultRam;
    }
    // The cast truncates toward zero, so 6.7 becomes 6; a number outside 1 to 8 is pulled into the
    // slider's range by QSlider::setValue.
    return static_cast<int>(it->get<double>());
}

// Both entries are 35 px high, the same as the browse buttons, so each row's entry and button line
// up.
QLineEdit* make_entry(const QString& border, QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setFixedHeight(35);
    entry->setStyleSheet(QString("QLineEdit { background-color: %1; border: 2px solid %2; "
                                 "border-radius: 6px; padding: 0 8px; color: #dce4ee; }")
                             .arg(kEntryFill, border));
    return entry;
}

Button* make_browse_button(const QString& text, QWidget* parent) {
    auto* button = new Button(text, parent);
    button->configure(kBrowseFill, "white", kBrowseHover);
    button->setFixedSize(90, 35);
    return button;
}

// A group: a transparent frame with a left-anchored bold label on top.
QWidget* make_group(QWidget* parent, QLabel* title, QVBoxLayout*& column) {
    auto* group = new Frame(parent);
    column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title->setParent(group);
    column->addWidget(title, 0, Qt::AlignLeft);
    return group;
}

// A row with an entry that takes the rest of the width and a button at its right.
QWidget* entry_row(QWidget* parent, QLineEdit* entry, Button* button) {
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 5, 0, 5);
    box->setSpacing(0);
    entry->setParent(row);
    button->setParent(row);
    // Stretch factor 1 gives the entry all the width that the fixed 90 px button and the 10 px gap
    // leave.
    box->addWidget(entry, 1);
    box->addSpacing(10);
    box->addWidget(button);
    return row;
}

}  // namespace

// Builds the tab once into tab_settings_frame: a bordered card holding a vertical scroll area
// whose body stacks the title, the three groups and the save button. Each field is filled from
// config_data here; later edits stay in the widgets until save_settings() writes them back.
void NorvaneClientUI::setup_settings_tab_ui() {
    auto* tab_grid = new QVBoxLayout(tab_settings_frame);
    tab_grid->setContentsMargins(0, 0, 0, 0);
    auto* card = new Frame(tab_settings_frame, "#0a0a0d", color_border, 1, 10);
    card->setObjectName("settings_scrollable");
    tab_grid->addWidget(card);
    auto* card_box = new QVBoxLayout(card);
    // The 2 px margin keeps the scroll area inside the card's 1 px border and rounded corners.
    card_box->setContentsMargins(2, 2, 2, 2);

    auto* scroll = new QScrollArea(card);
    // The body follows the viewport's width and scrolls only vertically, since the horizontal bar
    // is always off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    apply_dark_scroll_bars(scroll);
    card_box->addWidget(scroll);
    auto* body = new QWidget(scroll);
    body->setObjectName("settings_body");
    scroll->setWidget(body);
    // The card's fill shows through the scroll area.
    scroll->setStyleSheet("QScrollArea, QWidget#settings_body { background: transparent; }");
    // Together with the transparent style above, the viewport paints nothing of its own.
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title =
        make_label("LAUNCHER SETTINGS", theme_font("Arial Black", 16, true), color_norvane, body);
    column->addWidget(with_spacing(body, title, 25, 20, 25, 20, Qt::AlignLeft));

    const QFont group_font = theme_font("Arial", 13, true);

    // Game folder.
    QVBoxLayout* dir_column = nullptr;
    QWidget* dir_group =
        make_group(body, make_label("Minecraft Path:", group_font, kGroupLabelColor), dir_column);
    // ent_mc_dir is a member so browse_minecraft_dir() and save_settings() can read and set it.
    ent_mc_dir = make_entry(color_border, dir_group);
    ent_mc_dir->setObjectName("ent_mc_dir");
    ent_mc_dir->setText(QString::fromStdString(record_text(config_data, "minecraft_dir")));
    auto* btn_browse_dir = make_browse_button("Browse", dir_group);
    btn_browse_dir->setObjectName("btn_browse_mc_dir");
    connect(btn_browse_dir, &QPushButton::clicked, this, [this] { browse_minecraft_dir(); });
    dir_column->addWidget(entry_row(dir_group, ent_mc_dir, btn_browse_dir));
    column->addWidget(with_spacing(body, dir_group, 25, 10, 25, 10));

    // Memory.
    lbl_ram_title = make_label(ram_title(record_value_text(config_data, "jvm_ram", "4")),
                               group_font, kGroupLabelColor);
    lbl_ram_title->setObjectName("lbl_ram_title");
    QVBoxLayout* ram_column = nullptr;
    QWidget* ram_group = make_group(body, lbl_ram_title, ram_column);
    slider_ram = new QSlider(Qt::Horizontal, ram_group);
    slider_ram->setObjectName("slider_ram");
    slider_ram->setRange(kMinRam, kMaxRam);
    // Arrow keys and page keys both move the slider by one GB.
    slider_ram->setSingleStep(1);
    slider_ram->setPageStep(1);
    // The value is set before valueChanged is connected below, so this first value does not
    // rewrite the title.
    slider_ram->setValue(stored_ram(config_data));
    slider_ram->setStyleSheet(
        QString("QSlider::groove:horizontal { background: %1; height: 6px; border-radius: 3px; }"
                "QSlider::handle:horizontal { background: %1; width: 18px; margin: -6px 0; "
                "border-radius: 9px; }"
                "QSlider::handle:horizontal:hover { background: %2; }")
            .arg(color_norvane, color_norvane_hover));
    // Each move only relabels the title; the value reaches the configuration only in
    // save_settings().
    connect(slider_ram, &QSlider::valueChanged, this,
            [this](int value) { on_ram_slider_change(value); });
    ram_column->addWidget(with_spacing(ram_group, slider_ram, 0, 5, 0, 5));
    column->addWidget(with_spacing(body, ram_group, 25, 15, 25, 15));

    // Java executable.
    QVBoxLayout* java_column = nullptr;
    QWidget* java_group = make_group(
        body,
        make_label(
            QString::fromUtf8("Java Executable Path (optional \u2014 leave blank for autodetect):"),
            group_font, kGroupLabelColor),
        java_column);
    ent_java_path = make_entry(color_border, java_group);
    ent_java_path->setObjectName("ent_java_path");
    // The placeholder shows while the entry is empty, which is the case the group label calls
    // autodetect.
    ent_java_path->setPlaceholderText("Autodetected java runtime...");
    ent_java_path->setText(QString::fromStdString(record_text(config_data, "java_path")));
    auto* btn_browse_java = make_browse_button("Browse File", java_group);
    btn_browse_java->setObjectName("btn_browse_java_path");
    connect(btn_browse_java, &QPushButton::clicked, this, [this] { browse_java_path(); });
    java_column->addWidget(entry_row(java_group, ent_java_path, btn_browse_java));
    column->addWidget(with_spacing(body, java_group, 25, 15, 25, 15));

    auto* btn_save = new Button("Save Settings", body);
    btn_save->setObjectName("btn_save_settings");
    btn_save->configure(color_norvane, "white", color_norvane_hover);
    btn_save->setFont(theme_font("Arial", 14, true));
    btn_save->setFixedHeight(40);
    // The button is made 40 px wider than its text needs.
    btn_save->setMinimumWidth(btn_save->sizeHint().width() + 40);
    connect(btn_save, &QPushButton::clicked, this, [this] { save_settings(); });
    column->addWidget(with_spacing(body, btn_save, 25, 30, 25, 20, Qt::AlignLeft));
    // The stretch keeps the groups at the top when the body is taller than they are.
    column->addStretch(1);
}

void NorvaneClientUI::browse_minecraft_dir() {
    // The folder dialog opens at the entry's current text; an empty result, as when the dialog is
    // cancelled, leaves the entry as it is.
    const QString chosen = desktop.pick_folder(this, ent_mc_dir->text());
    if (!chosen.isEmpty()) {
        ent_mc_dir->setText(chosen);
    }
}

void NorvaneClientUI::browse_java_path() {
    const QString chosen = desktop.pick_open_file(this, "Select Java Executable",
                                                  "Executable Files (*.exe);;All Files (*.*)");
    if (!chosen.isEmpty()) {
        // The chosen file is stored as an absolute path with the system's separators, e.g.
        // "C:/Java/bin/java.exe" becomes "C:\Java\bin\java.exe" on Windows.
        ent_java_path->setText(QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath()));
    }
}

// Receives every value the slider takes, always within 1 to 8.
void NorvaneClientUI::on_ram_slider_change(int value) {
    lbl_ram_title->setText(ram_title(std::to_string(value)));
}

// Reads all three fields, requires a non-empty game folder, then has services_ check it; only when
// both pass are the three keys written into config_data and the whole record saved, so a failed
// check leaves the configuration untouched.
void NorvaneClientUI::save_settings() {
    // Trimming means a path made only of spaces counts as empty.
    const std::string minecraft_dir = trimmed(ent_mc_dir->text().toStdString());
    const int ram = slider_ram->value();
    const std::string java_path = trimmed(ent_java_path->text().toStdString());
    if (minecraft_dir.empty()) {
        show_error_dialog("Validation Error", "Minecraft Path cannot be empty!");
        return;
    }
    // The folder and its sub-folders come first: a folder the launcher cannot write in is
    // never stored, so it can never keep the launcher from starting or playing.
    try {
        services_.check_game_folder(minecraft_dir);
    } catch (...) {
        show_error_dialog(
            "Validation Error",
            QString::fromStdString("The game folder cannot be used.\n" + current_error_message()));
        return;
    }
    // The folder has just passed the check, so any folder error kept from before is dropped.
    game_folder_error_.reset();
    config_data["minecraft_dir"] = minecraft_dir;
    // Stored as a number, which is what stored_ram() reads back.
    config_data["jvm_ram"] = ram;
    // An empty Java path is stored as is.
    config_data["java_path"] = java_path;
    services_.save_config(config_data);
    show_info_dialog("Settings Saved", "Launcher settings have been successfully updated.");
    log_to_console("[System] Settings saved successfully.");
}

}  // namespace norvane::ui
