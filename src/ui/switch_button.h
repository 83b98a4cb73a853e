// An on/off switch: a rounded track with a sliding knob, filled with its on-colour while on.
#pragma once

#include <QAbstractButton>
#include <QString>

namespace norvane::ui {

class SwitchButton : public QAbstractButton {
  public:
    explicit SwitchButton(const QString& on_color, QWidget* parent = nullptr);

    QString on_color() const { return on_color_; }
    QSize sizeHint() const override { return {36, 18}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString on_color_;
};

}  // namespace norvane::ui
