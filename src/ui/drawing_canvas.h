// A small drawing surface: an ordered list of drawn items (images centred on a point,
// rectangles with outline and fill, texts centred on a point) painted in the order in which
// they were added, over a plain background.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <variant>
#include <vector>

class QPainter;

namespace norvane::ui {

struct CanvasImage {
    QPoint centre;
    QImage image;
};

// Covers the pixels from (left, top) up to, not including, (right, bottom); the outline is
// the one-pixel border of that area.
struct CanvasRectangle {
    QPoint top_left;
    QPoint bottom_right;
    QColor outline;
    QColor fill;
};

struct CanvasText {
    QPoint centre;
    QString text;
    QColor color;
    QFont font;
};

using CanvasItem = std::variant<CanvasImage, CanvasRectangle, CanvasText>;

class DrawingCanvas : public QWidget {
  public:
    DrawingCanvas(int width, int height, const QString& background, QWidget* parent = nullptr);

    void create_image(QPoint centre, const QImage& image);
    void create_rectangle(QPoint top_left, QPoint bottom_right, const QString& outline,
                          const QString& fill);
    void create_text(QPoint centre, const QString& text, const QString& color, const QFont& font);
    // Removes every item.
    void delete_all();

    const std::vector<CanvasItem>& items() const { return items_; }
    QColor background() const { return background_; }

    // The canvas as it looks at its current size.
    QImage render_image() const;

    QSize sizeHint() const override { return initial_size_; }

    // The scaled images of the last full preview render, kept while they are on screen.
    std::vector<QImage> _skin_photos;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paint_items(QPainter& painter) const;

    QSize initial_size_;
    QColor background_;
    std::vector<CanvasItem> items_;
};

}  // namespace norvane::ui
