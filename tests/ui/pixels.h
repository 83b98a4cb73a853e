// What a widget looks like on screen, read from its pixels: the lightest colour it draws and
// the colour at a point.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace norvane::ui::testing {

// The widget as it paints itself now, children included.
inline QImage picture_of(QWidget* widget) {
    return widget->grab().toImage();
}

// The lightest colour among the widget's pixels (on a dark widget: its text).
inline QColor lightest_pixel(QWidget* widget) {
    const QImage image = picture_of(widget);
    QColor lightest(Qt::black);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qGray(c.rgb()) > qGray(lightest.rgb())) {
                lightest = c;
            }
        }
    }
    return lightest;
}

// Whether the colour is within a few steps of `expected` in each channel.
inline bool near_color(const QColor& c, const QColor& expected, int steps = 3) {
    return std::abs(c.red() - expected.red()) <= steps &&
           std::abs(c.green() - expected.green()) <= steps &&
           std::abs(c.blue() - expected.blue()) <= steps;
}

}  // namespace norvane::ui::testing
