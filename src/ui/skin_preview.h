// The skin preview: a flat front view of the player figure (head, hat layer, body, arms,
// legs) cut from a skin texture, with the cape beside it, or a grey placeholder figure when
// no skin is loaded. Pixels are scaled as blocks, never smoothed.
#pragma once

#include <QImage>
#include <QRect>
#include <optional>

#include "ui/drawing_canvas.h"

namespace norvane::ui {

// The canvas size used while the canvas has not been laid out yet.
inline constexpr int kPreviewWidth = 260;
inline constexpr int kPreviewHeight = 380;

// Clears the canvas and draws the front view of skin at the canvas's current size, the cape
// (when cape_enabled and a cape is given) over it and the caption. Without a skin it draws
// the placeholder instead. The scaled images replace canvas._skin_photos.
void draw_skin_front_view(DrawingCanvas& canvas, const std::optional<QImage>& skin,
                          const std::optional<QImage>& cape, bool cape_enabled);

// The grey placeholder figure and its two captions for a W by H canvas.
void _draw_placeholder_silhouette(DrawingCanvas& canvas, int W, int H);

// The region of texture, with transparent pixels wherever it reaches outside the texture.
QImage crop_texture(const QImage& texture, const QRect& region);

// image scaled to width by height by nearest-neighbour sampling.
QImage scale_nearest(const QImage& image, int width, int height);

}  // namespace norvane::ui
