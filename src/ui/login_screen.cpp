// The login card with its offline and online pages, and the switch between the card and the
// dashboard.
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/screen_support.h"

namespace norvane::ui {
namespace {

// Gives a tab page a column with no margins and no spacing. The vertical gaps on the page then
// come only from the explicit addSpacing calls its callers make.
QVBoxLayout* page_column(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// Centring the label's own text, not only placing the label, keeps each line of a two-line text
// centred under the one before it.
QLabel* centred_lines(const QString& text, const QFont& font, const QString& color,
                      QWidget* parent) {
    auto* label = make_label(text, font, color, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Only the height is fixed. The width is left to the layout, so the button spans the page column
// it is added to.
Button* make_accent_button(const QString& text, const QFont& font, int height, const QString& fill,
                           const QString& hover, QWidget* parent) {
    auto* button = new Button(text, parent);
    button->configure(fill, "white", hover);
    button->setFont(font);
    button->setFixedHeight(height);
    return button;
}

}  // namespace

// When the services ask for hidden parts to be built later and the stored session has a username,
// check_auto_login goes straight to the dashboard. In that case the card is not built now: the
// pending flag is set, and ensure_login_screen builds it the first time it is shown. In every
// other case the card is built at once.
void NorvaneClientUI::create_login_screen() {
    if (services_.build_hidden_parts_later && stored_session_opens_dashboard()) {
        login_screen_pending_ = true;
        return;
    }
    build_login_screen();
}

// Builds the card at most once. The flag is cleared here, so later calls, and calls made when
// nothing was deferred, do nothing.
void NorvaneClientUI::ensure_login_screen() {
    if (login_screen_pending_) {
        login_screen_pending_ = false;
        build_login_screen();
    }
}

// The card is a fixed 400×480 frame placed in cell 0,0 of bg_label's layout, which is cast to
// QGridLayout without a check. show_dashboard_screen puts main_container in the same cell, and the
// show functions keep one of the two visible at a time.
void NorvaneClientUI::build_login_screen() {
    login_container = new Frame(bg_label, color_card_bg, color_border, 2, 15);
    login_container->setObjectName("login_container");
    login_container->setFixedSize(400, 480);
    // Stays hidden until show_login_screen shows it.
    login_container->hide();
    static_cast<QGridLayout*>(bg_label->layout())
        ->addWidget(login_container, 0, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(login_container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // With an image, the logo label is exactly the image's size. Without one, a 60-point emoji
    // label takes its place.
    QLabel* logo = nullptr;
    if (logo_image) {
        logo = new QLabel(login_container);
        logo->setPixmap(*logo_image);
        logo->setFixedSize(logo_image->size());
    } else {
        logo = make_label(QString::fromUtf8("\U0001F525"), theme_font("Arial", 60), {},
                          login_container);
    }
    logo->setObjectName("lbl_login_logo");
    logo->setAlignment(Qt::AlignCenter);
    column->addSpacing(35);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(10);

    auto* title = make_label("NORVANE CLIENT", theme_font("Arial Black", 24, true), color_norvane,
                             login_container);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* subtitle = make_label("The Next-Gen Minecraft Launcher", theme_font("Arial", 12),
                                "#888899", login_container);
    column->addWidget(subtitle, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    // The %1 and %2 accent colours apply only to the selected tab and its hover state. The first
    // and last tabs round their outer corners, so the two tabs read as one segmented control.
    login_tabs = new QTabWidget(login_container);
    login_tabs->setObjectName("login_tabs");
    login_tabs->setMinimumHeight(240);
    // Without the base line and without expanding, each tab keeps the width of its text, which
    // lets the centred alignment in the style sheet take effect.
    login_tabs->tabBar()->setDrawBase(false);
    login_tabs->tabBar()->setExpanding(false);
    login_tabs->tabBar()->setCursor(Qt::PointingHandCursor);
    login_tabs->setStyleSheet(
        QString("QTabWidget::pane { background: transparent; border: none; top: 6px; }"
                "QTabWidget::tab-bar { alignment: center; }"
                "QTabBar::tab { background: #2a2a35; color: #dce4ee; padding: 6px 14px; "
                "font-family: Arial; font-size: 13px; border: none; }"
                "QTabBar::tab:first { border-top-left-radius: 6px; "
                "border-bottom-left-radius: 6px; }"
                "QTabBar::tab:last { border-top-right-radius: 6px; "
                "border-bottom-right-radius: 6px; }"
                "QTabBar::tab:hover { background: #2b2b36; }"
                "QTabBar::tab:selected { background: %1; color: white; }"
                "QTabBar::tab:selected:hover { background: %2; }")
            .arg(color_norvane, color_norvane_hover));
    // The pages are created without a parent; addTab reparents them to the tab widget.
    tab_offline = new QWidget;
    tab_offline->setObjectName("tab_offline");
    tab_online = new QWidget;
    tab_online->setObjectName("tab_online");
    login_tabs->addTab(tab_offline, "Offline Mode");
    login_tabs->addTab(tab_online, "Online Mode");
    login_tabs->setCurrentIndex(0);
    // The stretch factor of 1 gives the tabs whatever height the card has left. The holder adds
    // 25-pixel side margins and a 10-pixel bottom margin.
    column->addWidget(with_spacing(login_container, login_tabs, 25, 0, 25, 10), 1);

    // These must run after the pages above exist, because they fill tab_offline and tab_online.
    setup_offline_tab();
    setup_online_tab();
}

void NorvaneClientUI::setup_offline_tab() {
    QVBoxLayout* column = page_column(tab_offline);

    auto* label = make_label("Username:", theme_font("Arial", 13, true), "#ccc", tab_offline);
    column->addSpacing(10);
    column->addWidget(label, 0, Qt::AlignLeft);
    column->addSpacing(2);

    ent_offline_user = new QLineEdit(tab_offline);
    ent_offline_user->setObjectName("ent_offline_user");
    ent_offline_user->setPlaceholderText("Enter username...");
    ent_offline_user->setFixedHeight(35);
    ent_offline_user->setStyleSheet(QString("QLineEdit { background-color: #0d0d12; "
                                            "border: 2px solid %1; border-radius: 6px; "
                                            "padding: 0 8px; color: #dce4ee; }")
                                        .arg(color_border));
    column->addWidget(ent_offline_user);
    column->addSpacing(20);

    auto* button = make_accent_button("Login with Offline Mode", theme_font("Arial", 14, true), 40,
                                      color_norvane, color_norvane_hover, tab_offline);
    button->setObjectName("btn_offline_login");
    // The click and the Enter key both go to handle_offline_login, which trims the name and
    // rejects an empty one.
    connect(button, &QPushButton::clicked, this, [this] { handle_offline_login(); });
    // Enter in the name field signs in as the button does.
    connect(ent_offline_user, &QLineEdit::returnPressed, this, [this] { handle_offline_login(); });
    column->addSpacing(5);
    column->addWidget(button);
    column->addSpacing(5);

    auto* note = make_label("* Offline mode lets you play singleplayer or cracked servers",
                            theme_font("Arial", 10, false, true), "#666677", tab_offline);
    column->addSpacing(10);
    column->addWidget(note, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    // The trailing stretch keeps the items at the top of the page when the tab area is taller than
    // they need.
    column->addStretch(1);

    // The last offline name comes back; a Microsoft profile name does not.
    const std::string last_name = record_text(config_data, "last_username");
    // A missing login_mode counts as "offline". After a Microsoft sign-in, login_mode is "online"
    // and last_username holds the profile name, so the field stays empty.
    if (!last_name.empty() && record_text(config_data, "login_mode", "offline") == "offline") {
        ent_offline_user->setText(QString::fromStdString(last_name));
    }
}

void NorvaneClientUI::setup_online_tab() {
    QVBoxLayout* column = page_column(tab_online);

    auto* info = centred_lines(
        "Sign in with your Microsoft / Minecraft account.\n"
        "Click the button below to open the browser.",
        theme_font("Arial", 11), "#aaa", tab_online);
    column->addSpacing(20);
    column->addWidget(info, 0, Qt::AlignHCenter);
    column->addSpacing(15);

    auto* button = make_accent_button(QString::fromUtf8("\U0001F511  Sign in with Microsoft"),
                                      theme_font("Arial", 13, true), 45, color_norvane,
                                      color_norvane_hover, tab_online);
    button->setObjectName("btn_microsoft_login");
    connect(button, &QPushButton::clicked, this, [this] { handle_microsoft_browser_login(); });
    // The 5-pixel side margins inset the button slightly from the page edges.
    column->addWidget(with_spacing(tab_online, button, 5, 0, 5, 0));
    column->addSpacing(10);

    auto* note = centred_lines(
        "An embedded window will open for secure Microsoft Login.\n"
        "Follow the prompts to sign in and play.",
        theme_font("Arial", 9), "#666677", tab_online);
    column->addSpacing(5);
    column->addWidget(note, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// ensure_login_screen must run first: when the card was deferred, login_container does not exist
// yet.
void NorvaneClientUI::show_login_screen() {
    ensure_login_screen();
    main_container->hide();
    login_container->show();
}

// Any login_mode other than "offline" is shown as Premium. Every call schedules a fresh
// load_versions_list through run_after_first_frame, so each sign-in reloads the release list.
void NorvaneClientUI::show_dashboard_screen() {
    lbl_username->set_full_text(QString::fromStdString(current_user));
    lbl_login_type->setText(login_mode == "offline" ? "Offline Player" : "Premium (Microsoft)");
    lbl_welcome->set_full_text(QString::fromStdString("Welcome back, " + current_user + "!"));
    run_after_first_frame([this] { load_versions_list(); });
    // The card can still be null here when its building was deferred and the login screen was
    // never shown.
    if (login_container != nullptr) {
        login_container->hide();
    }
    // Places the dashboard in the same grid cell as the login card.
    static_cast<QGridLayout*>(bg_label->layout())->addWidget(main_container, 0, 0);
    main_container->show();
}

}  // namespace norvane::ui
