/*
 * Draws a flat front view of a player figure onto a DrawingCanvas. draw_skin_front_view picks a
 * whole-number scale from the canvas size, centres a figure 32 scaled texture pixels tall, and for
 * each of seven faces cuts the texture region with crop_texture and enlarges it with scale_nearest
 * before placing it by its centre; the cape is cut and hung the same way. The scaled images then
 * replace canvas._skin_photos. Without a usable skin, _draw_placeholder_silhouette draws six plain
 * rectangles at a fixed scale instead.
 */
#include "ui/skin_preview.h"

#include <algorithm>
#include <array>

#include "ui/theme.h"

namespace norvane::ui {
namespace {

constexpr const char* kCaption = "Front View \u2022 Minecraft Skin Preview";
// The scale is one step per 70 px of the shorter side, at least 4: a 260 by 380 canvas gives 260 /
// 70 = 3, raised to 4.
constexpr int kMinScale = 4;
constexpr int kPixelsPerScaleStep = 70;
// At scale 5 the placeholder figure is 32 × 5 = 160 px tall.
constexpr int kPlaceholderScale = 5;

// Division rounded down, also for negative numerators (a canvas lower than the figure).
int floor_div(int numerator, int denominator) {
    const int q = numerator / denominator;
    // C++ division truncates toward zero, so one is taken off when a negative numerator leaves a
    // remainder: -7 / 2 gives -3 and this gives -4.
    return (numerator % denominator != 0 && numerator < 0) ? q - 1 : q;
}

// One front face of the figure: where it comes from in the texture, how large it is in
// texture pixels, and where it is centred on screen.
struct Piece {
    QRect source;
    bool mirrored = false;  // cut left to right reversed (left limbs of a 64 x 32 skin)
    QPoint centre;
};

// The seven pieces in drawing order for scale s, reference x cx and head centre head_y.
std::array<Piece, 7> front_pieces(bool full_height, int s, int cx, int head_y) {
    // Centres go down by half of each part: body centre = head centre + 4s + 6s, leg centre = body
    // centre + 6s + 6s; at s = 4 that is 40 and 48 px lower.
    const int body_y = head_y + 8 * s / 2 + 12 * s / 2;
    const int leg_y = body_y + 12 * s / 2 + 12 * s / 2;
    const QRect right_arm(44, 20, 4, 12);
    const QRect right_leg(4, 20, 4, 12);
    // The hat layer comes right after the head so it is drawn over it. The texture's right arm and
    // leg sit on the viewer's left (arms 6s, legs 2s from cx). A skin shorter than 64 rows has no
    // left limbs of its own, so the right ones are reused mirrored.
    return {{
        {QRect(8, 8, 8, 8), false, {cx, head_y}},
        {QRect(40, 8, 8, 8), false, {cx, head_y}},
        {QRect(20, 20, 8, 12), false, {cx, body_y}},
        {right_arm, false, {cx - 8 * s / 2 - 4 * s / 2, body_y}},
        {full_height ? QRect(36, 52, 4, 12) : right_arm,
         !full_height,
         {cx + 8 * s / 2 + 4 * s / 2, body_y}},
        {right_leg, false, {cx - 4 * s / 2, leg_y}},
        {full_height ? QRect(20, 52, 4, 12) : right_leg, !full_height, {cx + 4 * s / 2, leg_y}},
    }};
}

QImage cut_piece(const QImage& texture, const Piece& piece, int s) {
    QImage face = crop_texture(texture, piece.source);
    if (piece.mirrored) {
        face = face.mirrored(true, false);
    }
    // Each texture pixel becomes an s by s block: a 4 × 12 arm at s = 4 comes out 16 × 48.
    return scale_nearest(face, piece.source.width() * s, piece.source.height() * s);
}

}  // namespace

QImage crop_texture(const QImage& texture, const QRect& region) {
    // The texture is converted so every row can be read as 32-bit pixels.
    const QImage source = texture.convertToFormat(QImage::Format_ARGB32);
    QImage out(region.size(), QImage::Format_ARGB32);
    if (out.isNull()) {
        return out;
    }
    out.fill(Qt::transparent);
    // Only pixels inside both the region and the texture are copied, shifted by the region's
    // corner; the rest stays transparent.
    const QRect inside = region.intersected(source.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y - region.top()));
        std::copy(from + inside.left(), from + inside.right() + 1,
                  to + (inside.left() - region.left()));
    }
    return out;
}

QImage scale_nearest(const QImage& image, int width, int height) {
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(width, height, QImage::Format_ARGB32);
    if (out.isNull() || source.isNull()) {
        // An empty target size or a null source gives a null image, which the drawing skips.
        return {};
    }
    // Each target pixel takes the source pixel under its centre.
    const qint64 sw = source.width();
    const qint64 sh = source.height();
    for (int y = 0; y < height; ++y) {
        // Target pixel centres are mapped back: with 4 source columns and 16 target columns, x = 3
        // gives 7 × 4 / 32 = 0 and x = 4 gives 9 × 4 / 32 = 1, so each column repeats four times.
        // 64-bit math keeps the products from overflowing.
        const auto sy = static_cast<int>((2 * y + 1) * sh / (2 * qint64{height}));
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(sy));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            to[x] = from[(2 * x + 1) * sw / (2 * qint64{width})];
        }
    }
    return out;
}

void draw_skin_front_view(DrawingCanvas& canvas, const std::optional<QImage>& skin,
                          const std::optional<QImage>& cape, bool cape_enabled) {
    canvas.delete_all();
    // A canvas not yet laid out reports 0, so the default preview size is used.
    const int W = canvas.width() > 0 ? canvas.width() : kPreviewWidth;
    const int H = canvas.height() > 0 ? canvas.height() : kPreviewHeight;
    if (!skin || skin->isNull()) {
        _draw_placeholder_silhouette(canvas, W, H);
        return;
    }

    const int s = std::max(kMinScale, std::min(W, H) / kPixelsPerScaleStep);
    const int T = 8 * s + 12 * s + 12 * s;
    const int cx = W / 2;
    // Example: H = 380, s = 4 gives T = 128, top 126 and head centre 142; on a canvas lower than T
    // the top goes negative and floor_div still rounds it down.
    const int head_y = floor_div(H - T, 2) + 8 * s / 2;
    const int body_y = head_y + 8 * s / 2 + 12 * s / 2;

    std::vector<QImage> photos;
    // 64 rows or more selects the layout with separate left limbs.
    for (const Piece& piece : front_pieces(skin->height() >= 64, s, cx, head_y)) {
        QImage scaled = cut_piece(*skin, piece, s);
        if (scaled.isNull()) {
            continue;
        }
        canvas.create_image(piece.centre, scaled);
        photos.push_back(std::move(scaled));
    }

    if (cape_enabled && cape && !cape->isNull()) {
        const QImage scaled =
            scale_nearest(crop_texture(*cape, QRect(1, 1, 10, 16)), 8 * s, 12 * s + 12 * s);
        if (!scaled.isNull()) {
            // Hung by the middle of its top edge.
            canvas.create_image({cx + 8 * s / 2 + 2, body_y + scaled.height() / 2}, scaled);
            photos.push_back(scaled);
        }
    }
    canvas._skin_photos = std::move(photos);

    // The caption sits 12 px above the bottom edge.
    canvas.create_text({cx, H - 12}, QString::fromUtf8(kCaption), "#555566",
                       theme_font("Arial", 9));
}

void _draw_placeholder_silhouette(DrawingCanvas& canvas, int W, int H) {
    const int s = kPlaceholderScale;
    const int cx = W / 2;
    // At H = 380 the figure's top is (380 − 160) / 2 = 110, the neck 150, the hips 210 and the
    // feet 270.
    const int top = floor_div(H - 32 * s, 2);
    const int neck = top + 8 * s;
    const int hips = neck + 12 * s;
    const int feet = hips + 12 * s;
    const std::array<std::pair<QPoint, QPoint>, 6> parts{{
        {{cx - 4 * s, top}, {cx + 4 * s, neck}},   // head
        {{cx - 4 * s, neck}, {cx + 4 * s, hips}},  // body
        {{cx - 8 * s, neck}, {cx - 4 * s, hips}},  // arm on the viewer's left
        {{cx + 4 * s, neck}, {cx + 8 * s, hips}},  // arm on the viewer's right
        {{cx - 4 * s, hips}, {cx, feet}},          // leg on the viewer's left
        {{cx, hips}, {cx + 4 * s, feet}},          // leg on the viewer's right
    }};
    for (const auto& [top_left, bottom_right] : parts) {
        canvas.create_rectangle(top_left, bottom_right, "#333344", "#1a1a25");
    }
    // The hint sits above the caption, which keeps the same place as in the skin view.
    canvas.create_text({cx, H - 30}, "Upload a skin to see preview", "#555566",
                       theme_font("Arial", 10));
    canvas.create_text({cx, H - 12}, QString::fromUtf8(kCaption), "#444455",
                       theme_font("Arial", 9));
}

}  // namespace norvane::ui
