// The shared message dialogs: small, modal, centred over the main window, one button.
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/ui_components.h"

namespace norvane::ui {
namespace {

constexpr int kDialogWidth = 380;
constexpr int kWrapWidth = 340;

struct DialogLook {
    int height;
    QString text_color;  // empty: the theme's text colour
    int pad_x;
    int pad_y;
    QString button_text;
    QString button_fill;
    QString button_hover;
};

QWidget* centred(QWidget* parent, QWidget* child, int left, int top, int right, int bottom) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(left, top, right, bottom);
    row->addStretch(1);
    row->addWidget(child);
    row->addStretch(1);
    return holder;
}

}  // namespace

void NorvaneClientUI::show_error_dialog(const QString& title, const QString& message) {
    show_message_dialog(title, message, true);
}

void NorvaneClientUI::show_info_dialog(const QString& title, const QString& message) {
    show_message_dialog(title, message, false);
}

void NorvaneClientUI::show_message_dialog(const QString& title, const QString& message,
                                          bool is_error) {
    const DialogLook look =
        is_error ? DialogLook{170, color_accent_red, 20, 20, "Dismiss", "#2b2b36", "#3d3d4e"}
                 : DialogLook{150, {}, 20, 25, "OK", color_norvane, color_norvane_hover};

    auto* dialog = new QDialog(this);
    dialog->setObjectName(is_error ? "error_dialog" : "info_dialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setAccessibleDescription(message);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(kDialogWidth, look.height);
    const QRect main = geometry();
    dialog->setGeometry(main.x() + main.width() / 2 - kDialogWidth / 2,
                        main.y() + main.height() / 2 - look.height / 2, kDialogWidth, look.height);

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetNoConstraint);

    auto* label = new WrapLabel(message, kWrapWidth, dialog);
    label->setObjectName("lbl_message");
    label->setFont(theme_font("Arial", 12));
    if (!look.text_color.isEmpty()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, theme_color(look.text_color));
        label->setPalette(p);
    }
    column->addWidget(centred(dialog, label, look.pad_x, look.pad_y, look.pad_x, look.pad_y));

    auto* button = new Button(look.button_text, dialog);
    button->setObjectName("btn_dismiss");
    button->configure(look.button_fill, "white", look.button_hover);
    button->setFixedSize(140, 28);
    connect(button, &QPushButton::clicked, dialog, &QDialog::close);
    column->addWidget(centred(dialog, button, 0, 0, 0, 15));
    column->addStretch(1);

    dialog->show();
}

}  // namespace norvane::ui
