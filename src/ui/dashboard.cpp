// The dashboard: the sidebar with logo row, navigation and profile box, and the content
// area holding the five tabs.
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <utility>

#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

// Fill and text colour of the selected nav button, and the text colour of idle ones; switch_tab
// moves them between buttons.
constexpr const char* kTabButtonFill = "#181822";
constexpr const char* kTabButtonIdleText = "#aaa";

// Puts child into a cell of grid wrapped in a holder that gives it outer spacing.
QWidget* padded(QWidget* parent, QWidget* child, int left, int top, int right, int bottom) {
    auto* holder = new QWidget(parent);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(left, top, right, bottom);
    box->setSpacing(0);
    box->addWidget(child);
    return holder;
}

QWidget* build_logo_row(QWidget* parent, const std::optional<QPixmap>& logo_small,
                        const QString& accent) {
    auto* row = new QWidget(parent);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Without a small logo, column 0 stays empty and the two texts sit at the left edge.
    if (logo_small) {
        auto* logo = new QLabel(row);
        logo->setObjectName("lbl_logo_small");
        logo->setPixmap(*logo_small);
        logo->setFixedSize(logo_small->size());
        // The logo spans both rows, so the title and the edition line stack beside it.
        grid->addWidget(padded(row, logo, 5, 0, 5, 0), 0, 0, 2, 1);
    }
    auto* title = make_label("NORVANECLIENT", theme_font("Arial Black", 15, true), accent, row);
    grid->addWidget(title, 0, 1, Qt::AlignBottom | Qt::AlignLeft);
    auto* edition =
        make_label("1.0.1v (Free Edition)", theme_font("Arial", 9, true), "#555566", row);
    grid->addWidget(padded(row, edition, 2, 0, 0, 0), 1, 1, Qt::AlignTop | Qt::AlignLeft);
    // Column 2 takes the spare width, keeping the logo and texts packed to the left.
    grid->setColumnStretch(2, 1);
    return row;
}

// Each tab with the method that fills it and the one that refreshes it whenever it is shown.
struct TabMethods {
    const char* name;
    void (NorvaneClientUI::*setup)();
    void (NorvaneClientUI::*refresh)();  // none for play and settings
};

// This order is the build order: create_main_dashboard fills tabs_pending_ from it, and
// build_hidden_parts builds in that order.
const std::array<TabMethods, 5> kTabMethods{{
    {"play", &NorvaneClientUI::setup_play_tab_ui, nullptr},
    {"settings", &NorvaneClientUI::setup_settings_tab_ui, nullptr},
    {"mods", &NorvaneClientUI::setup_mods_tab_ui, &NorvaneClientUI::refresh_installed_mods},
    {"resourcepacks", &NorvaneClientUI::setup_resourcepacks_tab_ui,
     &NorvaneClientUI::refresh_installed_resourcepacks},
    {"cosmetics", &NorvaneClientUI::setup_cosmetics_tab_ui, &NorvaneClientUI::refresh_skin_preview},
}};

// Linear search by name; an unknown name gives nullptr, which the callers check.
const TabMethods* tab_methods(const QString& tab_name) {
    for (const TabMethods& tab : kTabMethods) {
        if (tab_name == tab.name) {
            return &tab;
        }
    }
    return nullptr;
}

}  // namespace

void NorvaneClientUI::create_main_dashboard() {
    main_container = new Frame(bg_label);
    main_container->setObjectName("main_container");
    main_container->hide();
    auto* grid = new QGridLayout(main_container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);

    sidebar = new Frame(main_container, "#09090c", color_border, 1, 0);
    sidebar->setObjectName("sidebar");
    sidebar->setFixedWidth(210);
    grid->addWidget(sidebar, 0, 0);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        padded(sidebar, build_logo_row(sidebar, logo_small, color_norvane), 10, 20, 10, 30));
    add_nav_buttons(sidebar);
    column->addStretch(1);
    build_profile_box(sidebar);

    content_area = new Frame(main_container);
    content_area->setObjectName("content_area");
    grid->addWidget(padded(main_container, content_area, 25, 25, 25, 25), 0, 1);
    auto* tabs = new QGridLayout(content_area);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setRowStretch(0, 1);
    tabs->setColumnStretch(0, 1);

    const auto make_tab = [&](const char* name) {
        auto* frame = new Frame(content_area);
        frame->setObjectName(name);
        // All five frames share cell (0, 0), so switch_tab shows exactly one by hiding the others.
        tabs->addWidget(frame, 0, 0);
        return frame;
    };
    tab_play_frame = make_tab("tab_play_frame");
    tab_settings_frame = make_tab("tab_settings_frame");
    tab_mods_frame = make_tab("tab_mods_frame");
    tab_resourcepacks_frame = make_tab("tab_resourcepacks_frame");
    tab_cosmetics_frame = make_tab("tab_cosmetics_frame");
    // Refilled with every tab's name; ensure_tab_built removes each name as it builds that tab.
    tabs_pending_.clear();
    for (const TabMethods& tab : kTabMethods) {
        tabs_pending_.append(tab.name);
    }
    // Play is built at once because switch_tab shows it below.
    ensure_tab_built("play");
    if (services_.build_hidden_parts_later) {
        // The rest once the first frame is on screen (or when a tab is asked for first).
        bg_label->installEventFilter(this);
    } else {
        build_hidden_parts();
    }

    // The play tab is already built, so only showing, highlighting and the refresh lookup happen
    // here.
    switch_tab("play");
}

void NorvaneClientUI::ensure_tab_built(const QString& tab_name) {
    // removeOne is false for a tab already built or never pending, so each setup runs at most
    // once.
    if (!tabs_pending_.removeOne(tab_name)) {
        return;
    }
    if (const TabMethods* tab = tab_methods(tab_name)) {
        (this->*tab->setup)();
    }
}

void NorvaneClientUI::build_hidden_parts() {
    // Iterates over a copy, because ensure_tab_built removes entries from tabs_pending_ during the
    // loop.
    for (const QString& tab : QStringList(tabs_pending_)) {
        ensure_tab_built(tab);
    }
    ensure_login_screen();
}

void NorvaneClientUI::run_after_first_frame(std::function<void()> work) {
    // Work is queued only while deferred building is on and the first frame has not been shown;
    // otherwise it runs now.
    if (services_.build_hidden_parts_later && !first_frame_shown_) {
        after_first_frame_.push_back(std::move(work));
    } else {
        work();
    }
}

bool NorvaneClientUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bg_label && event->type() == QEvent::Paint) {
        // The first frame is being painted: build the rest at the next turn of the loop.
        bg_label->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            // Set before the queue runs, so work that calls run_after_first_frame again runs
            // straight away instead of being queued.
            first_frame_shown_ = true;
            build_hidden_parts();
            // exchange empties the queue before the loop, so the member is never iterated while it
            // is being changed.
            for (auto& work : std::exchange(after_first_frame_, {})) {
                work();
            }
        });
    }
    // The event is always passed on, so the paint still happens.
    return QMainWindow::eventFilter(watched, event);
}

void NorvaneClientUI::add_nav_buttons(QWidget* sidebar_widget) {
    struct Nav {
        Button** field;
        const char* name;
        const char* text;
        const char* fill;
        const char* text_color;
        const char* hover;
    };
    // Play starts with the selected fill to match the first switch_tab("play"). Logout gets its
    // own red text and hover colours.
    const std::array<Nav, 6> navs{{
        {&btn_nav_play, "btn_nav_play", "\U0001F3AE  PLAY", kTabButtonFill, "white", kDefaultHover},
        {&btn_nav_settings, "btn_nav_settings", "\u2699\uFE0F  SETTINGS", "transparent",
         kTabButtonIdleText, kDefaultHover},
        {&btn_nav_mods, "btn_nav_mods", "\U0001F9E9  MODS", "transparent", kTabButtonIdleText,
         kDefaultHover},
        {&btn_nav_resourcepacks, "btn_nav_resourcepacks", "\U0001F3A8  RESOURCE PACKS",
         "transparent", kTabButtonIdleText, kDefaultHover},
        {&btn_nav_cosmetics, "btn_nav_cosmetics", "\U0001F464  COSMETICS", "transparent",
         kTabButtonIdleText, kDefaultHover},
        {&btn_nav_logout, "btn_nav_logout", "\U0001F6AA  LOGOUT", "transparent", "#e55039",
         "#2b1b1b"},
    }};
    // The sidebar's QVBoxLayout already holds the logo row. The buttons go below it, before the
    // stretch and the profile box that create_main_dashboard adds next.
    auto* column = static_cast<QVBoxLayout*>(sidebar_widget->layout());
    for (const Nav& nav : navs) {
        auto* button = new Button(QString::fromUtf8(nav.text), sidebar_widget);
        button->setObjectName(nav.name);
        button->configure(nav.fill, nav.text_color, nav.hover);
        button->set_text_alignment(Qt::AlignLeft);
        button->setFont(theme_font("Arial", 13, true));
        button->setFixedHeight(40);
        column->addWidget(padded(sidebar_widget, button, 12, 5, 12, 5));
        *nav.field = button;
    }
    const std::array<std::pair<Button*, const char*>, 5> tabs{
        {{btn_nav_play, "play"},
         {btn_nav_settings, "settings"},
         {btn_nav_mods, "mods"},
         {btn_nav_resourcepacks, "resourcepacks"},
         {btn_nav_cosmetics, "cosmetics"}}};
    for (const auto& [button, tab] : tabs) {
        // A QString copy, so each lambda owns its tab name.
        const QString name = tab;
        connect(button, &QPushButton::clicked, this, [this, name] { switch_tab(name); });
    }
    connect(btn_nav_logout, &QPushButton::clicked, this, [this] { handle_logout(); });
}

void NorvaneClientUI::build_profile_box(QWidget* sidebar_widget) {
    profile_box = new Frame(sidebar_widget, "#121217", color_border, 1);
    profile_box->setObjectName("profile_box");
    profile_box->setFixedHeight(75);
    auto* row = new QHBoxLayout(profile_box);
    row->setContentsMargins(10, 0, 0, 0);
    row->setSpacing(0);
    auto* flame =
        make_label(QString::fromUtf8("\U0001F525"), theme_font("Arial", 22), {}, profile_box);
    flame->setFixedWidth(35);
    flame->setAlignment(Qt::AlignCenter);
    row->addWidget(flame);
    row->addSpacing(5);

    auto* names = new QWidget(profile_box);
    auto* stack = new QVBoxLayout(names);
    stack->setContentsMargins(0, 10, 8, 10);  // a cut name ends clear of the border
    stack->setSpacing(0);
    lbl_username = new ElidedLabel("PlayerName", names);
    lbl_username->setFont(theme_font("Arial", 12, true));
    lbl_username->setObjectName("lbl_username");
    lbl_login_type = make_label("Offline Mode", theme_font("Arial", 9), "#777788", names);
    lbl_login_type->setObjectName("lbl_login_type");
    stack->addStretch(1);
    stack->addWidget(lbl_username);
    stack->addWidget(lbl_login_type);
    stack->addStretch(1);
    row->addWidget(names, 1);

    // Added after the sidebar's stretch, so the profile box sits at the bottom.
    auto* column = static_cast<QVBoxLayout*>(sidebar_widget->layout());
    column->addWidget(padded(sidebar_widget, profile_box, 12, 15, 12, 15));
}

void NorvaneClientUI::switch_tab(const QString& tab_name) {
    const std::array<std::tuple<const char*, Frame*, Button*>, 5> tabs{{
        {"play", tab_play_frame, btn_nav_play},
        {"settings", tab_settings_frame, btn_nav_settings},
        {"mods", tab_mods_frame, btn_nav_mods},
        {"resourcepacks", tab_resourcepacks_frame, btn_nav_resourcepacks},
        {"cosmetics", tab_cosmetics_frame, btn_nav_cosmetics},
    }};
    // Built before any frame is shown. While building is deferred, the first visit to a tab builds
    // it here.
    ensure_tab_built(tab_name);
    for (const auto& [name, frame, button] : tabs) {
        // Every tab is reset first and then only the matching one is shown. An unknown name leaves
        // all five hidden and none highlighted.
        frame->hide();
        button->configure("transparent", kTabButtonIdleText);
    }
    for (const auto& [name, frame, button] : tabs) {
        if (tab_name == name) {
            frame->show();
            button->configure(kTabButtonFill, "white");
        }
    }
    // Runs on every switch, including to the tab already shown. Mods, resource packs and cosmetics
    // reload each time; play and settings have no refresh.
    if (const TabMethods* tab = tab_methods(tab_name); tab != nullptr && tab->refresh != nullptr) {
        (this->*tab->refresh)();
    }
}

}  // namespace norvane::ui
