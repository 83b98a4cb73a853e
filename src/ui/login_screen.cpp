// The login card and the switch between it and the dashboard.
#include <QGridLayout>

#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

std::string text_field(const config::Record& record, const char* key, const char* fallback) {
    const auto it = record.find(key);
    return (it != record.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

}  // namespace

void NorvaneClientUI::create_login_screen() {
    login_container = new Frame(bg_label, color_card_bg, color_border, 2, 15);
    login_container->setObjectName("login_container");
    login_container->setFixedSize(400, 480);
    login_container->hide();
    static_cast<QGridLayout*>(bg_label->layout())
        ->addWidget(login_container, 0, 0, Qt::AlignCenter);
}

void NorvaneClientUI::check_auto_login() {
    const auto session = config_data.find("session_data");
    const config::Record stored = (session != config_data.end() && session->is_object())
                                      ? *session
                                      : config::Record::object();
    const std::string name = text_field(stored, "username", "");
    if (name.empty()) {
        show_login_screen();
        return;
    }
    current_user = name;
    login_mode = text_field(config_data, "login_mode", "offline");
    show_dashboard_screen();
}

void NorvaneClientUI::show_login_screen() {
    main_container->hide();
    login_container->show();
}

void NorvaneClientUI::show_dashboard_screen() {
    lbl_username->setText(QString::fromStdString(current_user));
    lbl_login_type->setText(login_mode == "offline" ? "Offline Player" : "Premium (Microsoft)");
    login_container->hide();
    static_cast<QGridLayout*>(bg_label->layout())->addWidget(main_container, 0, 0);
    main_container->show();
}

void NorvaneClientUI::handle_logout() {}

}  // namespace norvane::ui
