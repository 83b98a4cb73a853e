// The cosmetics tab: choosing a skin and a cape, the preview, and saving the choice into
// the game folder's skins/ and the configuration.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <filesystem>
#include <stdexcept>

#include "content/modrinth_client.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "ui/drawing_canvas.h"
#include "ui/skin_preview.h"
#include "ui/switch_button.h"
#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

constexpr const char* kImageFilters = "PNG Images (*.png);;All Files (*.*)";
constexpr const char* kSkinFileName = "custom_skin.png";
constexpr const char* kCapeFileName = "custom_cape.png";
// Modrinth slug that mod_page_url turns into the page opened by the Get CustomSkinLoader button.
constexpr const char* kSkinLoaderSlug = "customskinloader";
constexpr const char* kCardFill = "#0f0f15";
constexpr const char* kLoadedColor = "#55ff55";
constexpr const char* kUploadFill = "#2b2b36";
constexpr const char* kUploadHover = "#3d3d4e";
constexpr const char* kUploadDisabledFill = "#1a1a22";
// Width passed to every WrapLabel on the controls card.
constexpr int kWrapWidth = 260;

// ---- configuration and files ----

QString config_text(const config::Record& record, const char* key) {
    // A missing key, or a value that is not a string, gives an empty QString, which
    // is_existing_file treats as no file.
    const auto it = record.find(key);
    return (it != record.end() && it->is_string()) ? QString::fromStdString(it->get<std::string>())
                                                   : QString();
}

bool config_flag(const config::Record& record, const char* key) {
    const auto it = record.find(key);
    // Only a JSON true counts. A string "true" or the number 1 both give false.
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

std::filesystem::path fs_path(const QString& path) {
    // Going through UTF-8 keeps non-ASCII folder and file names intact on their way into
    // std::filesystem.
    return platform::path_from_utf8(path.toStdString());
}

bool is_existing_file(const QString& path) {
    // Also false for a folder or for a path that no longer exists.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Decodes an image of any format the decoders know, whatever its name, as RGBA.
QImage decode_rgba(const QString& path) {
    QImageReader reader(path);
    // The format is sniffed from the bytes, so a PNG saved with a wrong extension still decodes.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        // Throws the reader's message; the callers catch it and show it in an error dialog.
        throw std::runtime_error(reader.errorString().toStdString());
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// The whole content of a file.
std::string read_file(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QString("cannot read %1: %2").arg(path, in.errorString()).toStdString());
    }
    const QByteArray bytes = in.readAll();
    // readAll can return partial data on a read failure, so the device's error is checked
    // separately.
    if (in.error() != QFileDevice::NoError) {
        throw std::runtime_error(
            QString("cannot read %1: %2").arg(path, in.errorString()).toStdString());
    }
    return bytes.toStdString();
}

// Stores source as name in skins_dir (created when missing) and returns the stored file's
// path. A source that already is that file stays untouched.
QString store_cosmetic(const QString& source, const QString& skins_dir, const QString& name) {
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(skins_dir)) {
        throw std::runtime_error(
            QString("cannot create the folder %1").arg(skins_dir).toStdString());
    }
    const QString target = QDir::toNativeSeparators(QDir(skins_dir).filePath(name));
    std::error_code ec;
    // With the error_code overload nothing is thrown. When the target does not exist yet, as on a
    // first save, equivalent returns false, so the copy goes ahead.
    if (!std::filesystem::equivalent(fs_path(source), fs_path(target), ec)) {
        // Written beside the target and renamed over it: a failed copy never leaves a
        // damaged file where the next launch looks for it.
        platform::replace_file_atomically(fs_path(target), read_file(source));
    }
    // Native separators, because this text is what save_cosmetics writes into the configuration.
    return target;
}

// ---- widgets ----

// child wrapped in a holder that gives it outer spacing.
QWidget* padded(QWidget* parent, QWidget* child, int left, int top, int right, int bottom) {
    auto* holder = new QWidget(parent);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(child);
    return holder;
}

struct Spacing {
    int left;
    int top;
    int right;
    int bottom;
};

// Adds child to row of grid with its spacing; stretched across unless align says otherwise.
void add_row(QGridLayout* grid, QWidget* child, int row, Spacing pad, Qt::Alignment align = {}) {
    QWidget* parent = grid->parentWidget();
    // Always column 0 of the given grid. An empty align lets the holder fill the whole cell.
    grid->addWidget(padded(parent, child, pad.left, pad.top, pad.right, pad.bottom), row, 0, align);
}

QGridLayout* bare_grid(QWidget* widget) {
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

Button* make_button(const QString& text, const QString& fill, const QString& hover,
                    const QFont& font, int height, QWidget* parent) {
    auto* button = new Button(text, parent);
    button->configure(fill, "white", hover);
    button->setFont(font);
    button->setFixedHeight(height);
    return button;
}

WrapLabel* make_wrap_label(const QString& text, const QFont& font, const QString& color,
                           QWidget* parent) {
    auto* label = new WrapLabel(text, kWrapWidth, parent);
    label->set_line_alignment(Qt::AlignLeft);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, theme_color(color));
    label->setPalette(p);
    return label;
}

void show_loaded_file(WrapLabel* label, const QString& path) {
    // A check mark and the green colour replace the grey placeholder text and colour.
    label->set_text(QString::fromUtf8("\u2714 ") + QFileInfo(path).fileName());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, theme_color(kLoadedColor));
    label->setPalette(p);
}

Frame* make_separator(QWidget* parent, const QString& color) {
    auto* bar = new Frame(parent, color, "transparent", 0, 0);
    bar->setFixedHeight(1);
    return bar;
}

QString hint_text() {
    return QString::fromUtf8(
        "\U0001F7E2  Online (Microsoft): Skin is managed by Mojang \u2014 upload at "
        "minecraft.net.\n\n"
        "\U0001F7E1  Offline mode: Install the CustomSkinLoader mod and the launcher will "
        "auto-apply your skin on every launch.");
}

}  // namespace

void NorvaneClientUI::setup_cosmetics_tab_ui() {
    // Images in memory are dropped, so only the saved paths can bring them back, through
    // refresh_skin_preview.
    _skin_pil_image.reset();
    _cape_pil_image.reset();
    _skin_path = config_text(config_data, "skin_path");
    _cape_path = config_text(config_data, "cape_path");
    // _cape_switch_var mirrors the switch, and on_cape_toggle copies it into _cape_enabled, which
    // saving and drawing use.
    _cape_enabled = config_flag(config_data, "cape_enabled");
    _cape_switch_var = _cape_enabled;

    QWidget* tab = tab_cosmetics_frame;
    auto* grid = bare_grid(tab);
    // Row 1, the body, takes all extra height; the header has a fixed height of 65.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(0, 1);

    // Header.
    auto* header = new Frame(tab, "#0a0a0d", color_border, 1, 10);
    header->setObjectName("frame_cosmetics_header");
    header->setFixedHeight(65);
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->setSpacing(0);
    auto* title = make_label(QString::fromUtf8("\U0001F464  COSMETICS"),
                             theme_font("Arial Black", 16, true), color_norvane, header);
    header_row->addWidget(padded(header, title, 20, 12, 20, 12));
    auto* subtitle = make_label("Customize your Minecraft skin & cape", theme_font("Arial", 11),
                                "#666677", header);
    header_row->addWidget(padded(header, subtitle, 0, 12, 0, 12));
    header_row->addStretch(1);
    add_row(grid, header, 0, {0, 0, 0, 15});

    // Body: the preview card and the control card side by side.
    auto* body = new QWidget(tab);
    auto* columns = bare_grid(body);
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(1, 1);
    columns->setRowStretch(0, 1);
    grid->addWidget(body, 1, 0);

    auto* preview = new Frame(body, kCardFill, color_border, 1, 12);
    preview->setObjectName("frame_skin_preview");
    auto* preview_grid = bare_grid(preview);
    preview_grid->setRowStretch(1, 1);
    preview_grid->setColumnStretch(0, 1);
    add_row(preview_grid,
            make_label("3D-Style Preview", theme_font("Arial", 12, true), "#ccc", preview), 0,
            {0, 15, 0, 5}, Qt::AlignHCenter);
    cosmetics_canvas = new DrawingCanvas(kPreviewWidth, kPreviewHeight, kCardFill, preview);
    cosmetics_canvas->setObjectName("cosmetics_canvas");
    add_row(preview_grid, cosmetics_canvas, 1, {20, 0, 20, 15});
    // Each card gets half the width. The 10 px right pad on the preview and the 10 px left pad on
    // the controls leave a 20 px gap between them.
    columns->addWidget(padded(body, preview, 0, 0, 10, 0), 0, 0);

    auto* controls = new Frame(body, kCardFill, color_border, 1, 12);
    controls->setObjectName("frame_cosmetics_controls");
    auto* rows = bare_grid(controls);
    rows->setColumnStretch(0, 1);
    columns->addWidget(padded(body, controls, 10, 0, 0, 0), 0, 1);

    const QFont heading_font = theme_font("Arial", 14, true);
    const QFont path_font = theme_font("Arial", 10);
    const QFont upload_font = theme_font("Arial", 12, true);

    add_row(
        rows,
        make_label(QString::fromUtf8("\U0001F3A8  Skin"), heading_font, color_norvane, controls), 0,
        {20, 20, 20, 5}, Qt::AlignLeft);
    lbl_skin_path = make_wrap_label("No skin loaded", path_font, "#888", controls);
    lbl_skin_path->setObjectName("lbl_skin_path");
    add_row(rows, lbl_skin_path, 1, {20, 0, 20, 8}, Qt::AlignLeft);
    auto* btn_upload_skin = make_button(QString::fromUtf8("\U0001F4C2  Upload Skin (.png)"),
                                        kUploadFill, kUploadHover, upload_font, 38, controls);
    btn_upload_skin->setObjectName("btn_upload_skin");
    connect(btn_upload_skin, &QPushButton::clicked, this, [this] { upload_skin_file(); });
    add_row(rows, btn_upload_skin, 2, {20, 0, 20, 15});
    add_row(rows, make_separator(controls, color_border), 3, {20, 5, 20, 5});

    add_row(
        rows,
        make_label(QString::fromUtf8("\U0001F9B8  Cape"), heading_font, color_norvane, controls), 4,
        {20, 15, 20, 5}, Qt::AlignLeft);
    auto* switch_row = new QWidget(controls);
    auto* switch_line = new QHBoxLayout(switch_row);
    switch_line->setContentsMargins(0, 0, 0, 0);
    switch_line->addWidget(make_label("Enable Cape", theme_font("Arial", 12), "#ccc", switch_row));
    switch_line->addStretch(1);
    cape_switch = new SwitchButton(color_norvane, switch_row);
    cape_switch->setObjectName("cape_switch");
    cape_switch->setChecked(_cape_switch_var);
    // clicked fires only for user clicks, not for setChecked, so refresh_skin_preview has to call
    // on_cape_toggle itself.
    connect(cape_switch, &QAbstractButton::clicked, this, [this](bool on) {
        _cape_switch_var = on;
        on_cape_toggle();
    });
    switch_line->addWidget(cape_switch);
    add_row(rows, switch_row, 5, {20, 0, 20, 8});
    lbl_cape_path = make_wrap_label("No cape loaded", path_font, "#888", controls);
    lbl_cape_path->setObjectName("lbl_cape_path");
    add_row(rows, lbl_cape_path, 6, {20, 0, 20, 8}, Qt::AlignLeft);
    btn_upload_cape = make_button(QString::fromUtf8("\U0001F4C2  Upload Cape (.png)"), kUploadFill,
                                  kUploadHover, upload_font, 38, controls);
    btn_upload_cape->setObjectName("btn_upload_cape");
    connect(btn_upload_cape, &QPushButton::clicked, this, [this] { upload_cape_file(); });
    add_row(rows, btn_upload_cape, 7, {20, 0, 20, 15});
    // Needs btn_upload_cape and cosmetics_canvas, both created above; this also draws the first
    // preview.
    on_cape_toggle();

    add_row(rows, make_separator(controls, color_border), 8, {20, 5, 20, 5});
    auto* hint = make_wrap_label(hint_text(), path_font, "#666677", controls);
    hint->setObjectName("lbl_cosmetics_hint");
    add_row(rows, hint, 9, {20, 10, 20, 5}, Qt::AlignHCenter);
    auto* btn_skin_loader =
        make_button(QString::fromUtf8("\U0001F310  Get CustomSkinLoader Mod"), "#1a3a5c", "#1f4d7a",
                    theme_font("Arial", 10, true), 30, controls);
    btn_skin_loader->setObjectName("btn_get_skin_loader");
    connect(btn_skin_loader, &QPushButton::clicked, this, [this] {
        desktop.open_web_page(QString::fromStdString(content::mod_page_url(kSkinLoaderSlug)));
    });
    add_row(rows, btn_skin_loader, 10, {20, 0, 20, 10});
    auto* btn_save = make_button(QString::fromUtf8("\U0001F4BE  Save Cosmetics"), color_norvane,
                                 color_norvane_hover, theme_font("Arial", 13, true), 42, controls);
    btn_save->setObjectName("btn_save_cosmetics");
    connect(btn_save, &QPushButton::clicked, this, [this] { save_cosmetics(); });
    add_row(rows, btn_save, 11, {20, 5, 20, 20});
    // The stretch below the last row keeps the controls packed at the top of the card.
    rows->setRowStretch(12, 1);
}

void NorvaneClientUI::on_cape_toggle() {
    _cape_enabled = _cape_switch_var;
    btn_upload_cape->setEnabled(_cape_enabled);
    // The disabled fill shows the button as off; the hover colour is passed empty.
    btn_upload_cape->configure(_cape_enabled ? kUploadFill : kUploadDisabledFill, {});
    // Redrawn so the cape appears or disappears at once.
    _render_skin_preview();
}

void NorvaneClientUI::upload_skin_file() {
    const QString path = desktop.pick_open_file(this, "Select Minecraft Skin", kImageFilters);
    // An empty path means the picker was cancelled.
    if (path.isEmpty()) {
        return;
    }
    QImage image;
    try {
        image = decode_rgba(path);
    } catch (const std::exception& e) {
        show_error_dialog("Load Error", QString("Could not load skin: %1").arg(e.what()));
        return;
    }
    // Accepts width 64 with height 32 or 64. For example 64×48 or 128×128 are rejected, and the
    // previous image, path and label stay as they were.
    if (image.width() != 64 || (image.height() != 32 && image.height() != 64)) {
        show_error_dialog("Invalid Skin",
                          QString::fromUtf8("Skin must be a 64\u00D732 or 64\u00D764 PNG file."));
        return;
    }
    // Kept in memory only; nothing is written until save_cosmetics.
    _skin_pil_image = image;
    _skin_path = path;
    show_loaded_file(lbl_skin_path, path);
    _render_skin_preview();
}

void NorvaneClientUI::upload_cape_file() {
    const QString path = desktop.pick_open_file(this, "Select Minecraft Cape", kImageFilters);
    if (path.isEmpty()) {
        return;
    }
    QImage image;
    try {
        image = decode_rgba(path);
    } catch (const std::exception& e) {
        show_error_dialog("Load Error", QString("Could not load cape: %1").arg(e.what()));
        return;
    }
    // Unlike the skin, any cape that decodes is taken, whatever its size.
    _cape_pil_image = image;
    _cape_path = path;
    show_loaded_file(lbl_cape_path, path);
    _render_skin_preview();
}

void NorvaneClientUI::refresh_skin_preview() {
    // Called each time the cosmetics tab is shown. The switch is reset to the saved flag, so an
    // unsaved cape toggle is undone, while unsaved images stay.
    const QString skin_path = config_text(config_data, "skin_path");
    const QString cape_path = config_text(config_data, "cape_path");
    _cape_switch_var = config_flag(config_data, "cape_enabled");
    cape_switch->setChecked(_cape_switch_var);
    on_cape_toggle();

    // Saved images are loaded only into an empty slot; one in memory stays.
    const auto restore = [](const QString& saved, std::optional<QImage>& image, QString& path,
                            WrapLabel* label) {
        // Skips a saved file that is gone, and any slot already holding an image, so an upload not
        // yet saved survives tab switches.
        if (!is_existing_file(saved) || image) {
            return;
        }
        // path and label are updated only after a successful decode; on failure all three stay
        // untouched.
        try {
            image = decode_rgba(saved);
            path = saved;
            show_loaded_file(label, saved);
        } catch (const std::exception&) {
            // A saved image that no longer decodes is shown as no image.
        }
    };
    restore(skin_path, _skin_pil_image, _skin_path, lbl_skin_path);
    restore(cape_path, _cape_pil_image, _cape_path, lbl_cape_path);
    _render_skin_preview();
}

void NorvaneClientUI::save_cosmetics() {
    const QString game_dir = config_text(config_data, "minecraft_dir");
    const QString skins_dir = QDir(game_dir).filePath("skins");

    QString stored_skin;
    // A skin path that is empty or points at no file is not copied and goes into the configuration
    // unchanged.
    if (is_existing_file(_skin_path)) {
        try {
            stored_skin = store_cosmetic(_skin_path, skins_dir, kSkinFileName);
        } catch (const std::exception& e) {
            show_error_dialog("Save Error", QString("Could not copy skin: %1").arg(e.what()));
            // Returns before any configuration write, so a failed copy leaves the configuration as
            // it was.
            return;
        }
    }
    QString stored_cape;
    // The cape is copied only while it is enabled; otherwise its path is still written back
    // unchanged below.
    if (_cape_enabled && is_existing_file(_cape_path)) {
        try {
            stored_cape = store_cosmetic(_cape_path, skins_dir, kCapeFileName);
        } catch (const std::exception& e) {
            // The skin may already be stored by this point, but the configuration is still not
            // touched.
            show_error_dialog("Save Error", QString("Could not copy cape: %1").arg(e.what()));
            return;
        }
    }

    // The stored copy wins. For example, a skin picked from a download folder is recorded as the
    // game folder's skins/custom_skin.png.
    config_data["skin_path"] = (stored_skin.isEmpty() ? _skin_path : stored_skin).toStdString();
    config_data["cape_path"] = (stored_cape.isEmpty() ? _cape_path : stored_cape).toStdString();
    config_data["cape_enabled"] = _cape_enabled;
    // Written to disk only after both copies have succeeded.
    services_.save_config(config_data);

    show_info_dialog("Cosmetics Saved",
                     QString::fromUtf8("\u2714 Your skin and cape have been saved!\n\n"
                                       "They will be applied the next time you launch "
                                       "Minecraft."));
    log_to_console("[System] Cosmetics saved successfully.");
}

void NorvaneClientUI::_render_skin_preview() {
    // Called after every change to either image or to the cape flag, so the canvas always shows
    // the current in-memory state.
    draw_skin_front_view(*cosmetics_canvas, _skin_pil_image, _cape_pil_image, _cape_enabled);
}

}  // namespace norvane::ui
