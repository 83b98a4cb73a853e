/*
 * Implements DrawingCanvas. Each create_* call turns its colour names into colours through
 * theme_color, appends one variant item to items_ and schedules a repaint with update().
 * paintEvent and render_image both fill the background and then hand their QPainter to
 * paint_items, which visits the items in the order they were added. This is how the widget on
 * screen and the rendered QImage come out drawn the same way.
 */
#include "ui/drawing_canvas.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/theme.h"

namespace norvane::ui {
namespace {

// Merges several lambdas into one callable with an operator() per item type, so one std::visit
// call can paint any CanvasItem.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// clang 14 does not deduce aggregate template arguments by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

DrawingCanvas::DrawingCanvas(int width, int height, const QString& background, QWidget* parent)
    : QWidget(parent), initial_size_(width, height), background_(theme_color(background)) {
    setFocusPolicy(Qt::NoFocus);
    // Tells Qt that paintEvent covers every pixel itself, which holds because paintEvent fills
    // rect() before drawing the items.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(0, 0);
    resize(initial_size_);
}

void DrawingCanvas::create_image(QPoint centre, const QImage& image) {
    items_.emplace_back(CanvasImage{centre, image});
    update();
}

void DrawingCanvas::create_rectangle(QPoint top_left, QPoint bottom_right, const QString& outline,
                                     const QString& fill) {
    items_.emplace_back(
        CanvasRectangle{top_left, bottom_right, theme_color(outline), theme_color(fill)});
    update();
}

void DrawingCanvas::create_text(QPoint centre, const QString& text, const QString& color,
                                const QFont& font) {
    items_.emplace_back(CanvasText{centre, text, theme_color(color), font});
    update();
}

void DrawingCanvas::delete_all() {
    items_.clear();
    update();
}

// Renders at the widget's current size rather than initial_size_, onto a fresh image filled with
// the background.
QImage DrawingCanvas::render_image() const {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background_);
    QPainter painter(&image);
    paint_items(painter);
    return image;
}

void DrawingCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    paint_items(painter);
}

void DrawingCanvas::paint_items(QPainter& painter) const {
    const auto paint = Overloaded{
        [&](const CanvasImage& item) {
            // Turns the centre into the top-left corner. For example, a 33x20 image centred at
            // (50,50) is drawn from (34,40).
            const QPoint corner(item.centre.x() - item.image.width() / 2,
                                item.centre.y() - item.image.height() / 2);
            painter.drawImage(corner, item.image);
        },
        [&](const CanvasRectangle& item) {
            // A QRect built from two points includes both corners, so one is taken off to leave
            // bottom_right out: (0,0) to (10,5) gives a 10x5 area. Areas of zero or negative size
            // are skipped.
            const QRect area(item.top_left, item.bottom_right - QPoint(1, 1));
            if (area.isEmpty()) {
                return;
            }
            painter.fillRect(area, item.fill);
            painter.setPen(QPen(item.outline, 0));
            painter.setBrush(Qt::NoBrush);
            // With a width-0 pen, a stroked QRect reaches one pixel past its right and bottom
            // edges. Shrinking it by one keeps the outline on the filled area's own border pixels.
            painter.drawRect(area.adjusted(0, 0, -1, -1));
        },
        [&](const CanvasText& item) {
            const QFontMetrics metrics(item.font);
            // The text box is one line high and as wide as the text's advance, centred on the
            // item's point. Drawing with AlignCenter then places the text inside it.
            const QSize box(metrics.horizontalAdvance(item.text), metrics.height());
            const QRect area(item.centre - QPoint(box.width() / 2, box.height() / 2), box);
            painter.setFont(item.font);
            painter.setPen(item.color);
            painter.drawText(area, Qt::AlignCenter, item.text);
        },
    };
    // Antialiasing and smooth scaling are off so that edges and image pixels stay hard.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const CanvasItem& item : items_) {
        std::visit(paint, item);
    }
}

}  // namespace norvane::ui
