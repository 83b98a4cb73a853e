// The twin content tabs: layout, the installed view (list, delete, rename, upload, open
// folder), the view switch, the Modrinth search and its result cards with their icons.
// The versions dialog and the install flow are in versions_dialog.cpp.
#include "ui/content_tab.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "content/modrinth_client.h"
#include "platform/paths.h"
#include "ui/content_state.h"
#include "ui/content_widgets.h"
#include "ui/ui_components.h"
#include "ui/ui_thread.h"

namespace norvane::ui::content_tab {
namespace {

using Json = nlohmann::ordered_json;
using Window = NorvaneClientUI;

// Everything in which the two tabs differ.
struct Twin {
    // The Modrinth project type this tab searches for and passes to the versions dialog, "mod" for
    // mods and "resourcepack" for packs.
    const char* project_type;
    // Texts; {name}, {new_name} and {e} stand for the values given.
    const char* header;
    // The first segment of the view switch; switch_view tells the views apart by comparing the
    // chosen text with this exact string.
    const char* installed_view;
    // The second segment of the view switch, compared by switch_view in the same way.
    const char* browse_view;
    // Shown as the only entry of the installed list when the folder yields no items.
    const char* empty_installed;
    const char* upload_button;
    const char* open_folder_button;
    const char* search_placeholder;
    const char* no_results;
    // Filled with {name} only.
    const char* delete_question;
    const char* deleted_log;
    // Filled with both {name} and {e}; the mods text uses only {e}, which fill allows because keys
    // missing from the text are simply never matched.
    const char* delete_failed;
    const char* rename_title;
    const char* rename_prompt;
    const char* renamed_log;
    const char* rename_failed;
    const char* upload_title;
    const char* upload_filter_name;
    // The pattern handed to the file picker together with upload_filter_name.
    const char* upload_pattern;
    const char* uploaded_log;
    // The window's widgets of the tab.
    Frame* Window::*tab_frame;
    // Pointers to members let one code path read and write the right window field for either kind,
    // as in w.*t.sub_tabs = switcher.
    SegmentedButton* Window::*sub_tabs;
    Frame* Window::*frame_installed;
    // Set by build_installed_view and read back through installed_list and refresh_installed, so
    // setup must run before any refresh.
    ScrollableFrame* Window::*list_scrollable;
    Frame* Window::*frame_browse;
    QLineEdit* Window::*ent_search;
    Button* Window::*btn_search;
    ScrollableFrame* Window::*search_scrollable;
    // The window's operations of the tab.
    void (Window::*refresh)();
    // Called as (w.*t.delete_item)(name), so the connected lambdas need to capture only the window
    // and the twin.
    void (Window::*delete_item)(const std::string&);
    void (Window::*rename_item)(const std::string&);
    void (Window::*upload)();
    void (Window::*open_folder)();
    void (Window::*switch_view)(const QString&);
    void (Window::*search)();
    void (Window::*display)(const Json&);
};

// Aggregate initialisation is positional: the entries must keep the exact order of Twin's fields.
const Twin kMods{
    "mod",
    "\U0001F9E9  MODS MANAGER",
    "My Mods",
    "Get Mods",
    "No mods installed. Go to 'Get Mods' to search and download some!",
    "Upload Mod (.jar)",
    "Open Mods Folder",
    "Search Fabric mods on Modrinth...",
    "No Fabric mods found for this query.",
    "Are you sure you want to delete mod '{name}'?",
    "[System] Deleted mod: {name}",
    "Failed to delete mod:\n{e}",
    "Rename Mod",
    "Enter new filename:",
    "[System] Renamed mod '{name}' to '{new_name}'",
    "Failed to rename mod:\n{e}",
    "Select Mod Files",
    "Java Archive (.jar)",
    "*.jar",
    "[System] Uploaded mod: {name}",
    &Window::tab_mods_frame,
    &Window::mods_sub_tabs,
    &Window::frame_my_mods,
    &Window::mods_list_scrollable,
    &Window::frame_get_mods,
    &Window::ent_mods_search,
    &Window::btn_mods_search,
    &Window::mods_search_scrollable,
    &Window::refresh_installed_mods,
    &Window::delete_mod_file,
    &Window::rename_mod_file,
    &Window::upload_mod_files,
    &Window::open_mods_folder,
    &Window::switch_mods_sub_tab,
    &Window::search_modrinth_mods,
    &Window::display_mods_search_results,
};

// Same order as kMods; any kind that is not mods is served by this twin.
const Twin kPacks{
    "resourcepack",
    "\U0001F3A8  RESOURCE PACKS",
    "My Packs",
    "Get Resourcepacks",
    "No resource packs installed. Use 'Get Resourcepacks' to search and download!",
    "Upload Pack (.zip)",
    "Open Resourcepacks Folder",
    "Search resourcepacks on Modrinth...",
    "No compatible resource packs found.",
    "Are you sure you want to delete '{name}'?",
    "[System] Deleted resource pack: {name}",
    "Failed to delete {name}:\n{e}",
    "Rename Pack",
    "Enter new name:",
    "[System] Renamed pack '{name}' to '{new_name}'",
    "Failed to rename pack:\n{e}",
    "Select Resource Packs",
    "ZIP Archives (.zip)",
    "*.zip",
    "[System] Uploaded resource pack: {name}",
    &Window::tab_resourcepacks_frame,
    &Window::packs_sub_tabs,
    &Window::frame_my_packs,
    &Window::packs_list_scrollable,
    &Window::frame_get_packs,
    &Window::ent_packs_search,
    &Window::btn_packs_search,
    &Window::packs_search_scrollable,
    &Window::refresh_installed_resourcepacks,
    &Window::delete_pack_file,
    &Window::rename_pack_file,
    &Window::upload_pack_files,
    &Window::open_resourcepacks_folder,
    &Window::switch_packs_sub_tab,
    &Window::search_modrinth_packs,
    &Window::display_packs_search_results,
};

// Returns a reference to one of the two constants, which is what lets build_installed_row test &t
// == &kMods.
const Twin& twin(ContentKind kind) {
    return kind == ContentKind::mods ? kMods : kPacks;
}

// The text with each {key} replaced by its value, in one pass (values are not searched).
QString fill(const char* text, std::initializer_list<std::pair<const char*, QString>> values) {
    // Scans the text once; a value put into out is never scanned again, so fill("Deleted {name}",
    // {{"name", "a{e}"}}) gives "Deleted a{e}".
    const QString source = QString::fromUtf8(text);
    QString out;
    qsizetype i = 0;
    while (i < source.size()) {
        bool replaced = false;
        // Only a '{' can start a marker; the first key whose "{key}" matches here wins.
        if (source[i] == '{') {
            for (const auto& [key, value] : values) {
                const QString marker = QString("{%1}").arg(key);
                if (source.mid(i, marker.size()) == marker) {
                    out += value;
                    i += marker.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            // A brace that opens no known key, as in "{x}", is copied one character at a time and
            // stays verbatim.
            out += source[i++];
        }
    }
    return out;
}

QString qs(const std::string& text) {
    // Passing the size keeps any bytes after an embedded NUL, which a plain C-string conversion
    // would drop.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Button* make_button(QWidget* parent, const QString& text, const QString& fill_color,
                    const QString& hover, int font_size) {
    auto* button = new Button(text, parent);
    button->configure(fill_color, "white", hover);
    button->setFont(theme_font("Arial", font_size, true));
    return button;
}

// A button as wide as its text needs, at least 140 pixels.
Button* make_wide_button(QWidget* parent, const QString& text, const QString& fill_color,
                         const QString& hover) {
    Button* button = make_button(parent, text, fill_color, hover, 12);
    button->setFixedHeight(35);
    // Width is the text's advance plus 30 pixels of room, floored at 140: an advance of 90 gives
    // 140, one of 150 gives 180.
    button->setMinimumWidth(std::max(140, button->fontMetrics().horizontalAdvance(text) + 30));
    return button;
}

// The one-label text of an empty list or results area.
QLabel* make_empty_text(QWidget* parent, const char* text) {
    QLabel* label = make_label(QString::fromUtf8(text), theme_font("Arial", 12), "#888", parent);
    label->setObjectName("lbl_empty");
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One column that takes the full width; only stretch_row takes spare height, so the other rows
// keep their natural size.
QGridLayout* grid_of(QWidget* widget, int stretch_row) {
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(stretch_row, 1);
    grid->setColumnStretch(0, 1);
    return grid;
}

Frame* build_header(Window& w, const Twin& t, QWidget* tab) {
    // A dark rounded frame with the window's border colour; its only content is the title pushed
    // left by the stretch.
    auto* header = new Frame(tab, "#0a0a0d", w.color_border, 1, 10);
    header->setObjectName("frame_header");
    header->setFixedHeight(55);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    QLabel* title = make_label(QString::fromUtf8(t.header), theme_font("Arial Black", 16, true),
                               w.color_norvane, header);
    title->setObjectName("lbl_header");
    row->addWidget(title);
    row->addStretch(1);
    return header;
}

Frame* build_installed_view(Window& w, const Twin& t, ContentKind kind, QWidget* content) {
    auto* view = new Frame(content);
    // Row 0 holds the update bar, row 1 the list (the stretching row), row 2 the upload and folder
    // buttons.
    QGridLayout* grid = grid_of(view, 1);
    // The view itself is handed over so the bar can follow its visibility, as content_state
    // declares.
    grid->addWidget(content_state::build_update_bar(w, kind, view), 0, 0);
    auto* list = new ScrollableFrame(view);
    grid->addWidget(padded(view, list, {20, 0, 20, 15}), 1, 0);
    // The list is published to the window only after it is placed, through the twin's pointer to
    // member.
    w.*t.list_scrollable = list;

    auto* bar = new Frame(view);
    bar->setFixedHeight(50);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    Button* upload =
        make_wide_button(bar, QString::fromUtf8(t.upload_button), "#2b2b36", "#3d3d4e");
    upload->setObjectName("btn_upload");
    Button* open = make_wide_button(bar, QString::fromUtf8(t.open_folder_button), w.color_norvane,
                                    w.color_norvane_hover);
    open->setObjectName("btn_open_folder");
    row->addWidget(upload);
    row->addSpacing(10);
    // The stretch after the spacing pushes the folder button to the right edge of the bar.
    row->addStretch(1);
    row->addWidget(open);
    grid->addWidget(padded(view, bar, {20, 0, 20, 15}), 2, 0);
    // t refers to kMods or kPacks, which live for the whole program, so capturing it by reference
    // cannot dangle.
    QObject::connect(upload, &QPushButton::clicked, &w, [&w, &t] { (w.*t.upload)(); });
    QObject::connect(open, &QPushButton::clicked, &w, [&w, &t] { (w.*t.open_folder)(); });
    return view;
}

Frame* build_browse_view(Window& w, const Twin& t, QWidget* content) {
    auto* view = new Frame(content);
    QGridLayout* grid = grid_of(view, 1);

    auto* bar = new Frame(view);
    bar->setFixedHeight(45);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* entry = new QLineEdit(bar);
    entry->setPlaceholderText(QString::fromUtf8(t.search_placeholder));
    entry->setFixedHeight(35);
    entry->setFont(theme_font("Arial", 13));
    // The border colour comes from the window's theme, the rest of the field style is fixed.
    entry->setStyleSheet(QString("QLineEdit { background-color: #121217; border: 1px solid %1; "
                                 "border-radius: 6px; padding: 0 8px; }")
                             .arg(w.color_border));
    Button* search = make_button(bar, "Search", w.color_norvane, w.color_norvane_hover, 12);
    search->setFixedSize(80, 35);
    row->addWidget(entry, 1);
    row->addSpacing(10);
    row->addWidget(search);
    grid->addWidget(padded(view, bar, {20, 0, 20, 15}), 0, 0);
    QObject::connect(search, &QPushButton::clicked, &w, [&w, &t] { (w.*t.search)(); });
    // Enter in the field searches as the button does (not while a search runs).
    QObject::connect(entry, &QLineEdit::returnPressed, &w, [&w, &t, search] {
        // While a search runs the button is disabled by search(), so pressing Enter then does
        // nothing.
        if (search->isEnabled()) {
            (w.*t.search)();
        }
    });

    auto* results = new ScrollableFrame(view);
    grid->addWidget(padded(view, results, {20, 0, 20, 15}), 1, 0);
    // These three fields are what search and display_search_results read back later.
    w.*t.ent_search = entry;
    w.*t.btn_search = search;
    w.*t.search_scrollable = results;
    return view;
}

Frame* build_installed_row(Window& w, const Twin& t, QWidget* parent, const InstalledItem& item) {
    auto* row = new Frame(parent, "#181822", "transparent", 0, 5);
    row->setObjectName("installed_row");
    // The row keeps its file name as a dynamic property, readable by any code that walks the
    // list's rows.
    row->setProperty("entry_name", qs(item.name));
    row->setFixedHeight(45);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);

    // Mods always get the puzzle piece; packs get a folder icon when the entry is a folder and a
    // package icon otherwise.
    const char* icon = &t == &kMods ? "\U0001F9E9" : item.is_folder ? "\U0001F4C1" : "\U0001F4E6";
    QLabel* name = make_label(QString::fromUtf8(icon) + "  " + qs(item.name),
                              theme_font("Arial", 11, true), "#ccc", row);
    name->setObjectName("lbl_name");
    line->addWidget(padded(row, name, {15, 8, 15, 8}));
    line->addStretch(1);

    Button* rename = make_button(row, "Rename", "#34495e", "#2c3e50", 11);
    rename->setObjectName("btn_rename");
    rename->setFixedSize(65, 26);
    line->addWidget(padded(row, rename, {5, 8, 5, 8}));
    Button* remove = make_button(row, "Delete", w.color_accent_red, "#b33939", 11);
    remove->setObjectName("btn_delete");
    remove->setFixedSize(65, 26);
    line->addWidget(padded(row, remove, {10, 8, 10, 8}));

    // Queued: the operation refreshes the list, which destroys this row and its buttons, so
    // it runs once the click has been delivered.
    const std::string bound = item.name;
    // bound is a copy: item belongs to the vector local to refresh_installed, which is gone before
    // a queued call runs.
    QObject::connect(
        rename, &QPushButton::clicked, &w, [&w, &t, bound] { (w.*t.rename_item)(bound); },
        Qt::QueuedConnection);
    QObject::connect(
        remove, &QPushButton::clicked, &w, [&w, &t, bound] { (w.*t.delete_item)(bound); },
        Qt::QueuedConnection);
    return row;
}

// The placeholder of a card's icon.
QString card_emoji(ContentKind kind, const Json& hit) {
    // Every mod card gets the puzzle piece.
    if (kind == ContentKind::mods) {
        return QString::fromUtf8("\U0001F9E9");
    }
    // On the packs tab a resourcepack hit gets the palette, any other type the sparkles.
    const bool pack = json_text(hit, "project_type") == "resourcepack";
    return QString::fromUtf8(pack ? "\U0001F3A8" : "\u2728");
}

std::string card_page_url(ContentKind kind, const Json& hit, const config::Endpoints& e) {
    // Mods use the mod page builder; packs use the generic one, keyed by the hit's own project
    // type.
    if (kind == ContentKind::mods) {
        return content::mod_page_url(content::hit_slug(hit), e);
    }
    return content::project_page_url(content::hit_project_type(hit), content::hit_slug(hit), e);
}

Frame* build_card(Window& w, const Twin& t, ContentKind kind, QWidget* parent, const Json& hit) {
    auto* card = new Frame(parent, "#181822", w.color_border, 1, 8);
    card->setObjectName("result_card");
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);

    // The emoji stands in until load_project_icon_async replaces it with the fetched picture.
    QLabel* icon = make_label(card_emoji(kind, hit), theme_font("Arial", 20), {}, card);
    icon->setObjectName("lbl_icon");
    icon->setFixedSize(50, 50);
    icon->setAlignment(Qt::AlignCenter);
    line->addWidget(padded(card, icon, {12, 10, 0, 10}));

    auto* column = new QWidget(card);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(0);
    // A hit without a string title shows its slug instead.
    auto* title = new LinkLabel(qs(json_text(hit, "title", content::hit_slug(hit))), column);
    title->setObjectName("lbl_title");
    title->setFont(theme_font("Arial", 13, true));
    QPalette title_colors = title->palette();
    title_colors.setColor(QPalette::WindowText, theme_color("#5dade2"));
    title->setPalette(title_colors);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // hit is captured by value, so the link still works after the search result it came from is
    // released; endpoints are read at click time.
    title->on_click = [&w, kind, hit] {
        const std::string url = card_page_url(kind, hit, w.content_services.endpoints());
        w.desktop.open_web_page(QString::fromStdString(url));
    };
    stack->addWidget(title);
    const QString description = qs(json_text(hit, "description", "No description provided."));
    QLabel* text =
        make_label(cut_text(description, 95, 92), theme_font("Arial", 10), "#999", column);
    text->setObjectName("lbl_description");
    text->setWordWrap(true);
    text->setMaximumWidth(420);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addSpacing(2);
    stack->addWidget(text);
    stack->addStretch(1);
    line->addWidget(column, 1);

    Button* install = make_button(card, "Install", w.color_norvane, w.color_norvane_hover, 12);
    install->setObjectName("btn_install");
    // The project id rides on the button as a property; the label stays "Install" until mark_cards
    // runs over the cards.
    install->setProperty("project_id", qs(json_text(hit, "project_id")));
    install->setFixedSize(80, 30);
    line->addWidget(padded(card, install, {15, 15, 15, 15}));
    // Copied into a std::string so the capture carries its own text.
    const std::string project_type = t.project_type;
    QObject::connect(install, &QPushButton::clicked, &w, [&w, hit, project_type] {
        w.show_modrinth_versions_dialog(hit, project_type);
    });

    // Hits without an icon URL keep the emoji for good.
    if (const auto icon_url = content::hit_icon_url(hit)) {
        w.load_project_icon_async(*icon_url, icon);
    }
    return card;
}

// Icons as RGBA pixels, decoded by the image formats Qt has plugins for.
std::optional<content::RgbaImage> decode_icon(std::string_view bytes) {
    // loadFromData takes an int length, so larger inputs are refused rather than truncated.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()))) {
        return std::nullopt;
    }
    // After conversion every pixel is four bytes, red, green, blue, alpha, whatever the source
    // format was.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    content::RgbaImage out;
    out.width = image.width();
    out.height = image.height();
    // Copying row by row with width * 4 bytes drops any scanline padding: a 50 by 50 icon yields
    // 200 bytes per row and 10000 in all.
    const auto row_bytes = static_cast<std::size_t>(out.width) * 4;
    out.pixels.resize(row_bytes * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        std::memcpy(out.pixels.data() + row_bytes * static_cast<std::size_t>(y),
                    image.constScanLine(y), row_bytes);
    }
    return out;
}

}  // namespace

// Any type other than "mod", including an empty one, maps to resource packs.
ContentKind kind_of_project_type(const std::string& project_type) {
    return project_type == "mod" ? ContentKind::mods : ContentKind::resourcepacks;
}

std::filesystem::path installed_folder(const NorvaneClientUI& w, ContentKind kind) {
    // A missing or non-string minecraft_dir falls back to json_text's default.
    const std::string game_folder = json_text(w.config_data, "minecraft_dir");
    if (game_folder.empty()) {
        // Every caller catches this and turns it into a log line or an error dialog.
        throw ContentFileError("No game folder is set in the configuration");
    }
    return content_folder(game_folder, kind);
}

// Returns fallback when the record is not an object, the key is absent or the value is not a
// string; numbers are not converted.
std::string json_text(const Json& record, const char* key, const std::string& fallback) {
    if (!record.is_object()) {
        return fallback;
    }
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : fallback;
}

QString cut_text(const QString& text, int longest, int kept) {
    // Works in code points rather than UTF-16 units, so a cut never splits an emoji's surrogate
    // pair.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= longest) {
        return text;
    }
    // kept code points taken from the UCS-4 copy; uint and char32_t have the same width, so the
    // buffer is read as is.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kept) + "...";
}

Button* tab_button(QWidget* parent, const QString& text, const QString& fill_color,
                   const QString& hover, int font_size) {
    return make_button(parent, text, fill_color, hover, font_size);
}

ScrollableFrame* installed_list(const Window& w, ContentKind kind) {
    // Null until setup has run for that kind.
    return w.*twin(kind).list_scrollable;
}

ScrollableFrame* results_area(const Window& w, ContentKind kind) {
    return w.*twin(kind).search_scrollable;
}

void request_refresh(Window& w, ContentKind kind) {
    (w.*twin(kind).refresh)();
}

// The holder carries the margins, so the child itself needs no padding of its own.
QWidget* padded(QWidget* parent, QWidget* child, const QMargins& spacing) {
    auto* holder = new QWidget(parent);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(spacing);
    box->setSpacing(0);
    box->addWidget(child);
    return holder;
}

void setup(Window& w, ContentKind kind) {
    const Twin& t = twin(kind);
    Frame* tab = w.*t.tab_frame;
    // Row 0 is the header, row 1 the content frame, which takes all spare height.
    QGridLayout* grid = grid_of(tab, 1);
    grid->addWidget(padded(tab, build_header(w, t, tab), {0, 0, 0, 15}), 0, 0);

    auto* content = new Frame(tab, "#0a0a0d", w.color_border, 1, 10);
    content->setObjectName("frame_content");
    grid->addWidget(content, 1, 0);
    QGridLayout* rows = grid_of(content, 1);

    auto* switcher = new SegmentedButton(
        {QString::fromUtf8(t.installed_view), QString::fromUtf8(t.browse_view)}, content);
    switcher->set_colors(w.color_norvane, w.color_norvane_hover, "#121217", "#1b1b24");
    // Starts on the installed view, matching which frame stays visible below.
    switcher->set(QString::fromUtf8(t.installed_view));
    // Every choice goes through the window's switch member, which ends in switch_view for this
    // kind.
    switcher->command = [&w, &t](const QString& value) { (w.*t.switch_view)(value); };
    rows->addWidget(padded(content, switcher, {20, 15, 20, 15}), 0, 0);
    w.*t.sub_tabs = switcher;

    Frame* installed = build_installed_view(w, t, kind, content);
    rows->addWidget(installed, 1, 0);
    w.*t.frame_installed = installed;
    Frame* browse = build_browse_view(w, t, content);
    // Both views share cell (1, 0); only one is visible at a time, and browse starts hidden.
    rows->addWidget(browse, 1, 0);
    browse->hide();
    w.*t.frame_browse = browse;
}

void refresh_installed(Window& w, ContentKind kind) {
    const Twin& t = twin(kind);
    ScrollableFrame* list = w.*t.list_scrollable;
    // Cleared first, so when listing fails the list stays empty after the error is logged.
    list->clear();
    std::vector<InstalledItem> items;
    try {
        items = list_installed_items(installed_folder(w, kind), kind);
    } catch (const std::exception& e) {
        w.log_to_console(std::string("[System Error] Could not list the installed ") +
                         (kind == ContentKind::mods ? "mods" : "resource packs") + ": " + e.what());
        // Returning here skips after_refresh, so the content state is not told about a failed
        // listing.
        return;
    }
    // An empty folder still reaches after_refresh with no items.
    if (items.empty()) {
        list->add(make_empty_text(list->body(), t.empty_installed), {0, 30, 0, 30});
    }
    for (const InstalledItem& item : items) {
        list->add(build_installed_row(w, t, list->body(), item), {5, 4, 5, 4});
    }
    // Runs after every row exists, since it attaches Update buttons to those rows.
    content_state::after_refresh(w, kind, items);
}

void delete_item(Window& w, ContentKind kind, const std::string& name) {
    const Twin& t = twin(kind);
    const QString shown = qs(name);
    // Nothing is touched unless the user confirms.
    if (!w.content_services.ask_yes_no(&w, "Confirm Delete",
                                       fill(t.delete_question, {{"name", shown}}))) {
        return;
    }
    try {
        delete_entry(installed_folder(w, kind), name, kind);
    } catch (const std::exception& e) {
        w.show_error_dialog("Delete Error",
                            fill(t.delete_failed, {{"name", shown}, {"e", qs(e.what())}}));
        return;
    }
    // toStdString yields UTF-8, the form log_to_console receives.
    w.log_to_console(fill(t.deleted_log, {{"name", shown}}).toStdString());
    (w.*t.refresh)();
}

void rename_item(Window& w, ContentKind kind, const std::string& name) {
    const Twin& t = twin(kind);
    const std::optional<QString> typed = w.content_services.ask_text(
        &w, QString::fromUtf8(t.rename_title), QString::fromUtf8(t.rename_prompt));
    // A cancelled dialog (no value) and an empty entry both leave the file as it was.
    if (!typed || typed->isEmpty()) {
        return;
    }
    std::string new_name;
    try {
        // Both the name check and the rename sit in one try, so either failure ends in the same
        // dialog.
        new_name = renamed_entry_name(kind, name, typed->toStdString());
        rename_entry(installed_folder(w, kind), name, new_name);
    } catch (const std::exception& e) {
        w.show_error_dialog("Rename Error", fill(t.rename_failed, {{"e", qs(e.what())}}));
        return;
    }
    w.log_to_console(
        fill(t.renamed_log, {{"name", qs(name)}, {"new_name", qs(new_name)}}).toStdString());
    (w.*t.refresh)();
}

void upload_files(Window& w, ContentKind kind) {
    const Twin& t = twin(kind);
    const QStringList files = w.content_services.pick_files(&w, QString::fromUtf8(t.upload_title),
                                                            QString::fromUtf8(t.upload_filter_name),
                                                            QString::fromUtf8(t.upload_pattern));
    if (files.isEmpty()) {
        return;
    }
    // Counts successful copies; a failed file is logged and skipped, and the list is refreshed
    // only if at least one copy succeeded.
    int copied = 0;
    for (const QString& file : files) {
        const std::filesystem::path source = platform::path_from_utf8(file.toStdString());
        const QString name = qs(platform::path_to_utf8(source.filename()));
        try {
            // The folder is looked up per file, so with no game folder set each picked file logs
            // the same error.
            copy_into_folder(source, installed_folder(w, kind));
        } catch (const std::exception& e) {
            w.log_to_console("[System Error] Failed to upload '" + name.toStdString() +
                             "': " + e.what());
            continue;
        }
        w.log_to_console(fill(t.uploaded_log, {{"name", name}}).toStdString());
        ++copied;
    }
    if (copied > 0) {
        (w.*t.refresh)();
    }
}

void open_folder(Window& w, ContentKind kind) {
    try {
        const std::filesystem::path folder = installed_folder(w, kind);
        std::error_code ec;
        // Creating the folder first lets it be opened even before anything was installed; the
        // error_code form is turned into a ContentFileError so one catch covers every failure.
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            throw ContentFileError(ec.message() + ": '" + platform::path_to_utf8(folder) + "'");
        }
        w.content_services.open_folder(platform::path_to_utf8(folder));
    } catch (const std::exception& e) {
        w.show_error_dialog("Folder Error", "Could not open directory: " + qs(e.what()));
    }
}

void switch_view(Window& w, ContentKind kind, const QString& value) {
    const Twin& t = twin(kind);
    (w.*t.sub_tabs)->set(value);
    // Showing the installed view refreshes the list every time it is chosen.
    if (value == QString::fromUtf8(t.installed_view)) {
        (w.*t.frame_browse)->hide();
        (w.*t.frame_installed)->show();
        (w.*t.refresh)();
    } else if (value == QString::fromUtf8(t.browse_view)) {
        (w.*t.frame_installed)->hide();
        (w.*t.frame_browse)->show();
        // The browse view searches only while its results area is empty, so the first visit
        // searches with whatever the field holds and later visits keep the old results; a value
        // that matches neither label only moves the switch.
        if ((w.*t.search_scrollable)->empty()) {
            (w.*t.search)();
        }
    }
}

void search(Window& w, ContentKind kind) {
    const Twin& t = twin(kind);
    // The query, version, endpoints and log sink are all read here on the UI thread; the worker
    // gets only copies.
    const std::string query = (w.*t.ent_search)->text().trimmed().toStdString();
    const std::string version = w.selected_game_version();
    const config::Endpoints endpoints = w.content_services.endpoints();
    const auto log = w.log_sink();
    // QPointer turns a window or button deleted meanwhile into null, which the posted tasks test
    // before use.
    const QPointer<Window> window(&w);
    const QPointer<Button> button(w.*t.btn_search);
    start_worker([=, &t] {
        // The button is disabled only once this posted task runs on the UI thread.
        post_to_ui([button] {
            if (button) {
                button->setEnabled(false);
                button->setText("Searching...");
            }
        });
        try {
            Json hits = content::modrinth_search(query, t.project_type, version, endpoints);
            // The results are moved into the task that displays them on the UI thread.
            post_to_ui([window, &t, hits = std::move(hits)] {
                if (window) {
                    ((*window).*t.display)(hits);
                }
            });
        } catch (const content::ModrinthStatusError& e) {
            log("[Modrinth Error] Search failed with status " + std::to_string(e.status()));
        } catch (const std::exception& e) {
            log(std::string("[Modrinth Error] Search exception: ") + e.what());
        }
        // Posted after both success and failure, so the button always comes back.
        post_to_ui([button] {
            if (button) {
                button->setEnabled(true);
                button->setText("Search");
            }
        });
    });
}

void display_search_results(Window& w, ContentKind kind, const Json& hits) {
    const Twin& t = twin(kind);
    ScrollableFrame* results = w.*t.search_scrollable;
    results->clear();
    // Anything but a non-empty array shows the no_results text, and mark_cards is then skipped.
    if (!hits.is_array() || hits.empty()) {
        results->add(make_empty_text(results->body(), t.no_results), {0, 30, 0, 30});
        return;
    }
    for (const Json& hit : hits) {
        results->add(build_card(w, t, kind, results->body(), hit), {5, 6, 5, 6});
    }
    // Runs after all cards exist, so every Install button can be relabelled.
    content_state::mark_cards(w, kind);
}

}  // namespace norvane::ui::content_tab

namespace norvane::ui {

void NorvaneClientUI::load_project_icon_async(const std::string& icon_url, QLabel* icon_label) {
    const config::Endpoints endpoints = content_services.endpoints();
    const QPointer<QLabel> label(icon_label);
    // The fetch and decode run on the worker with decode_icon as the decoder; a failed fetch or
    // decode leaves the emoji in place.
    start_worker([icon_url, endpoints, label] {
        std::optional<content::RgbaImage> icon =
            content::fetch_project_icon(icon_url, content_tab::decode_icon, endpoints);
        if (!icon) {
            return;
        }
        post_to_ui([label, icon = std::move(*icon)] {
            if (!label) {
                return;  // the card was replaced by a newer search
            }
            // The QImage only views icon.pixels, which lives as long as this task; scaled makes
            // its own copy before the pixmap is set.
            const QImage image(icon.pixels.data(), icon.width, icon.height, icon.width * 4,
                               QImage::Format_RGBA8888);
            // A label shows either a text or a picture: the emoji goes with it.
            label->setPixmap(QPixmap::fromImage(
                image.scaled(40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        });
    });
}

std::string NorvaneClientUI::selected_game_version() const {
    // The version box anywhere among the window's children wins; then a string selected_version
    // from the configuration; then the fixed "1.20.1".
    if (const auto* box = findChild<QComboBox*>("dd_versions")) {
        return box->currentText().toStdString();
    }
    const auto it = config_data.find("selected_version");
    if (it != config_data.end() && it->is_string()) {
        return it->get<std::string>();
    }
    return "1.20.1";
}

}  // namespace norvane::ui
