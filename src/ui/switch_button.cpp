/*
 * Paints a checkable button as a switch: a pill-shaped track in on_color_ when checked or grey
 * when not, and a round knob at the matching end, all sized from the fixed 36 × 18 hint.
 */
#include "ui/switch_button.h"

#include <QPainter>

#include "ui/theme.h"

namespace norvane::ui {
namespace {

constexpr const char* kOffTrack = "#4a4d50";
constexpr const char* kKnob = "#d5d9de";

}  // namespace

SwitchButton::SwitchButton(const QString& on_color, QWidget* parent)
    : QAbstractButton(parent), on_color_(on_color) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void SwitchButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    painter.setBrush(theme_color(isChecked() ? on_color_ : QString(kOffTrack)));
    painter.drawRoundedRect(track, radius, radius);

    const qreal knob = track.height() - 4;
    // At 36 × 18 the track is 34 × 16 from (1, 1) and the knob 12 px wide, so it sits at x = 3
    // when off and 35 − 2 − 12 = 21 when on.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(theme_color(kKnob));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace norvane::ui
