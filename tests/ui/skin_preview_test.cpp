// The skin preview drawn into an image and checked pixel by pixel against coordinates
// worked out by hand for each canvas size.
#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include "ui/drawing_canvas.h"
#include "ui/skin_preview.h"

namespace norvane::ui::testing {
namespace {

// The same colour the canvases below are created with, so any pixel nothing was drawn on reads as
// this.
const QColor kBackground("#0f0f15");
const QColor kHead("#c00000");
const QColor kHeadCorner("#ffffff");  // texture pixel (8, 8), the head's top-left
const QColor kHat("#0000c0");         // opaque on the hat's right half only
const QColor kBody("#00a000");
const QColor kRightArm("#c0c000");
const QColor kRightArmInner("#806000");  // the right arm's first texture column (x 44)
const QColor kLeftArm("#c000c0");
const QColor kRightLeg("#00c0c0");
const QColor kRightLegInner("#006080");  // the right leg's first texture column (x 4)
const QColor kLeftLeg("#ff8000");
const QColor kCape("#8040ff");
const QColor kCapeFirstColumn("#40ff80");  // cape texture column x 1
const QColor kCapeOutside("#ffff00");      // cape texture pixels outside (1, 1)-(11, 17)

// Source composition writes the colour as given, alpha included, instead of blending it over what
// is already there.
void fill(QImage& image, const QRect& r, const QColor& c) {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(r, c);
}

// A skin whose front faces each have their own colour; the regions of the separate left
// limbs only when height is 64.
QImage test_skin(int height = 64) {
    // Everything not painted below stays fully transparent. For example, the hat's left half, x
    // 40-43, stays clear, so the head shows through there.
    QImage skin(64, height, QImage::Format_RGBA8888);
    skin.fill(Qt::transparent);
    // Each marker is painted after its face and overwrites part of it: one pixel for the head, the
    // first column for the right arm and the right leg.
    fill(skin, {8, 8, 8, 8}, kHead);
    fill(skin, {8, 8, 1, 1}, kHeadCorner);
    fill(skin, {44, 8, 4, 8}, kHat);
    fill(skin, {20, 20, 8, 12}, kBody);
    fill(skin, {44, 20, 4, 12}, kRightArm);
    fill(skin, {44, 20, 1, 12}, kRightArmInner);
    fill(skin, {4, 20, 4, 12}, kRightLeg);
    fill(skin, {4, 20, 1, 12}, kRightLegInner);
    // A 32-row skin has no rows 52-63, so it gets no left limbs of its own.
    if (height >= 64) {
        fill(skin, {36, 52, 4, 12}, kLeftArm);
        fill(skin, {20, 52, 4, 12}, kLeftLeg);
    }
    return skin;
}

// The whole cape image is filled with the outside colour first, so any of it showing in a render
// means too much of the texture was taken.
QImage test_cape() {
    QImage cape(64, 32, QImage::Format_RGBA8888);
    cape.fill(kCapeOutside);
    fill(cape, {1, 1, 10, 16}, kCape);
    fill(cape, {1, 1, 1, 16}, kCapeFirstColumn);
    return cape;
}

struct Probe {
    const char* what;
    QPoint at;
    QColor expected;
};

// Compares #rrggbb names so a failure prints readable hex. name() leaves out alpha.
void expect_pixels(const QImage& shot, const std::vector<Probe>& probes) {
    for (const Probe& p : probes) {
        EXPECT_EQ(shot.pixelColor(p.at).name().toStdString(), p.expected.name().toStdString())
            << p.what << " at " << p.at.x() << "," << p.at.y();
    }
}

// Counts only the image items, whatever else the canvas holds.
int count_images(const DrawingCanvas& canvas) {
    return static_cast<int>(
        std::count_if(canvas.items().begin(), canvas.items().end(),
                      [](const CanvasItem& i) { return std::holds_alternative<CanvasImage>(i); }));
}

// Counts items by variant index. The calls below pass 1 for rectangles and 2 for texts, matching
// the types the tests read with std::get.
int count_of_kind(const DrawingCanvas& canvas, std::size_t kind) {
    return static_cast<int>(
        std::count_if(canvas.items().begin(), canvas.items().end(),
                      [kind](const CanvasItem& i) { return i.index() == kind; }));
}

// 260 x 380, s = 4: head x 114-145, y 126-157; body y 158-205; arms centred at x 106 and
// 154; legs y 206-253 centred at x 122 and 138; cape 32 x 96 from (132, 182).
TEST(SkinPreview, StartingSizeDrawsEachPieceWhereItBelongs) {
    // Worked numbers: texture pixel (8, 8) becomes the 4 x 4 block 114-117 x 126-129. Hat probe x
    // 138 is head column (138 - 114) / 4 = 6, which is texture x 46, inside the opaque 44-47. x
    // 122 is texture x 42, clear, so the head shows.
    DrawingCanvas canvas(260, 380, "#0f0f15");
    draw_skin_front_view(canvas, test_skin(), test_cape(), true);
    const QImage shot = canvas.render_image();
    // The right arm spans 98-113, so its first texture column covers 98-101. The left leg spans
    // 130-145, and the cape starts at 132, which leaves 131 uncovered.
    expect_pixels(shot, {
                            {"head block of texture pixel (8, 8)", {114, 126}, kHeadCorner},
                            {"same block, far corner", {117, 129}, kHeadCorner},
                            {"next block", {118, 126}, kHead},
                            {"above the head", {130, 125}, kBackground},
                            {"hat over the head's right half", {138, 142}, kHat},
                            {"head through the transparent hat", {122, 142}, kHead},
                            {"head's bottom row", {122, 157}, kHead},
                            {"body centre", {130, 182}, kBody},
                            {"body left of the cape", {131, 200}, kBody},
                            {"right arm centre", {106, 182}, kRightArm},
                            {"right arm's outer column", {98, 182}, kRightArmInner},
                            {"outside the right arm", {97, 182}, kBackground},
                            {"right leg centre", {122, 230}, kRightLeg},
                            {"right leg's outer column", {114, 230}, kRightLegInner},
                            {"left leg beside the cape", {131, 230}, kLeftLeg},
                            {"below the feet", {122, 254}, kBackground},
                            {"left arm above the cape", {154, 181}, kLeftArm},
                            {"cape's top-left", {132, 182}, kCapeFirstColumn},
                            {"cape's top-right", {163, 182}, kCape},
                            {"right of the cape", {164, 182}, kBackground},
                            {"cape over the left arm", {154, 190}, kCape},
                            {"cape over the left leg", {140, 240}, kCape},
                            {"cape's bottom-right", {163, 277}, kCape},
                            {"below the cape", {163, 278}, kBackground},
                        });
    // The cape region alone, scaled without blending.
    for (int y = 182; y < 278; ++y) {
        for (int x = 132; x < 164; ++x) {
            const QColor c = shot.pixelColor(x, y);
            ASSERT_TRUE(c == kCape || c == kCapeFirstColumn) << x << "," << y;
        }
    }

    // Drawing order: seven pieces, then the cape, then the caption.
    ASSERT_EQ(canvas.items().size(), 9u);
    // The head and hat are both 32 x 32 at the head's centre, 126 + 16 = 142. The body is centred
    // at 158 + 24 = 182. The cape, centred at (148, 230), spans 132-163 x 182-277, which is where
    // the probes find its edges.
    const std::vector<std::pair<QPoint, QSize>> images{
        {{130, 142}, {32, 32}}, {{130, 142}, {32, 32}}, {{130, 182}, {32, 48}},
        {{106, 182}, {16, 48}}, {{154, 182}, {16, 48}}, {{122, 230}, {16, 48}},
        {{138, 230}, {16, 48}}, {{148, 230}, {32, 96}},
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& item = std::get<CanvasImage>(canvas.items()[i]);
        EXPECT_EQ(item.centre, images[i].first) << i;
        EXPECT_EQ(item.image.size(), images[i].second) << i;
    }
    // The caption sits 12 pixels above the bottom, at 380 - 12 = 368. With a skin its colour is
    // #555566; the placeholder uses #444455.
    const auto& caption = std::get<CanvasText>(canvas.items()[8]);
    EXPECT_EQ(caption.text, QString::fromUtf8("Front View \u2022 Minecraft Skin Preview"));
    EXPECT_EQ(caption.centre, QPoint(130, 368));
    EXPECT_EQ(caption.color, QColor("#555566"));
    // One photo is kept per drawn image, 7 pieces plus the cape.
    EXPECT_EQ(canvas._skin_photos.size(), 8u);
}

// Without its own left limbs, each left limb is drawn from the right one mirrored. So the marked
// column of the arm at x 98 lands at 161 on the left arm (146-161).
TEST(SkinPreview, ShortSkinMirrorsItsRightLimbsForTheLeftOnes) {
    DrawingCanvas canvas(260, 380, "#0f0f15");
    draw_skin_front_view(canvas, test_skin(32), std::nullopt, false);
    const QImage shot = canvas.render_image();
    // The marked first column of each right limb sits on the outer side of the right limb
    // and, mirrored, on the inner side of the left one.
    expect_pixels(shot, {
                            {"left arm's outer column", {161, 182}, kRightArmInner},
                            {"left arm's inner column", {146, 182}, kRightArm},
                            {"left leg's outer column", {145, 230}, kRightLegInner},
                            {"left leg's inner column", {130, 230}, kRightLeg},
                            {"right arm unchanged", {98, 182}, kRightArmInner},
                        });
    // For every arm row and each dx, pixel 98 + dx equals pixel 161 - dx, so the left arm is an
    // exact mirror of the right.
    for (int y = 158; y < 206; ++y) {
        for (int dx = 0; dx < 16; ++dx) {
            ASSERT_EQ(shot.pixelColor(98 + dx, y), shot.pixelColor(161 - dx, y)) << dx << "," << y;
        }
    }
}

// The expected top matches (450 - 192) / 2 = 129, as the starting size's 126 = (380 - 128) / 2.
// The head is centred at x 250 - 24 = 226 + 24. The body starts at 129 + 48 = 177, centre 213. The
// legs run 249-320. The left arm spans 274-297, centre 286.
TEST(SkinPreview, LargerCanvasUsesALargerScaleCentredOnIt) {
    // 500 x 450: s = 6, T = 192; head 48 x 48 from (226, 129); body y 213; legs y 285.
    DrawingCanvas canvas(500, 450, "#0f0f15");
    draw_skin_front_view(canvas, test_skin(), std::nullopt, false);
    const QImage shot = canvas.render_image();
    expect_pixels(shot, {
                            {"head corner block", {226, 129}, kHeadCorner},
                            {"same block, far corner", {231, 134}, kHeadCorner},
                            {"next block", {232, 129}, kHead},
                            {"above the head", {250, 128}, kBackground},
                            {"body centre", {250, 213}, kBody},
                            {"right arm centre", {214, 213}, kRightArm},
                            {"left arm centre", {286, 213}, kLeftArm},
                            {"left leg's last row", {268, 320}, kLeftLeg},
                            {"below the feet", {268, 321}, kBackground},
                        });
    // The caption is at width / 2 and 450 - 12.
    EXPECT_EQ(std::get<CanvasText>(canvas.items().back()).centre, QPoint(250, 438));
}

// No skin means placeholder rectangles, 40 wide for the head and 20 wide for the limbs. The cape
// is ignored even when enabled.
TEST(SkinPreview, PlaceholderFigureWhenNoSkinIsLoaded) {
    DrawingCanvas canvas(260, 380, "#0f0f15");
    // A cape alone draws no cape.
    draw_skin_front_view(canvas, std::nullopt, test_cape(), true);
    // top = (380 - 160) / 2 = 110, cx = 130.
    const std::vector<std::pair<QPoint, QPoint>> rectangles{
        {{110, 110}, {150, 150}}, {{110, 150}, {150, 210}}, {{90, 150}, {110, 210}},
        {{150, 150}, {170, 210}}, {{110, 210}, {130, 270}}, {{130, 210}, {150, 270}},
    };
    // Six rectangles, then the hint, then the caption.
    ASSERT_EQ(canvas.items().size(), 8u);
    for (std::size_t i = 0; i < rectangles.size(); ++i) {
        const auto& r = std::get<CanvasRectangle>(canvas.items()[i]);
        EXPECT_EQ(r.top_left, rectangles[i].first) << i;
        EXPECT_EQ(r.bottom_right, rectangles[i].second) << i;
        EXPECT_EQ(r.outline, QColor("#333344"));
        EXPECT_EQ(r.fill, QColor("#1a1a25"));
    }
    const auto& hint = std::get<CanvasText>(canvas.items()[6]);
    EXPECT_EQ(hint.text, "Upload a skin to see preview");
    EXPECT_EQ(hint.centre, QPoint(130, 350));
    EXPECT_EQ(hint.color, QColor("#555566"));
    const auto& caption = std::get<CanvasText>(canvas.items()[7]);
    EXPECT_EQ(caption.text, QString::fromUtf8("Front View \u2022 Minecraft Skin Preview"));
    EXPECT_EQ(caption.centre, QPoint(130, 368));
    EXPECT_EQ(caption.color, QColor("#444455"));

    const QImage shot = canvas.render_image();
    // The rectangles' outlines end one pixel inside bottom_right. So (149, 149) and x 169 are
    // outline, while x 170 and row 270 are background.
    expect_pixels(shot, {
                            {"head fill", {130, 130}, QColor("#1a1a25")},
                            {"head outline, top-left", {110, 110}, QColor("#333344")},
                            {"head outline, bottom-right", {149, 149}, QColor("#333344")},
                            {"left of the head", {109, 130}, kBackground},
                            {"arm fill", {100, 180}, QColor("#1a1a25")},
                            {"right arm outline", {169, 180}, QColor("#333344")},
                            {"right of the right arm", {170, 180}, kBackground},
                            {"below the feet", {120, 270}, kBackground},
                        });
}

// Each case first draws a full skin and cape, then its own input twice. The counts must equal one
// drawing of that input, so each render replaces the previous items instead of adding to them.
TEST(SkinPreview, EachRenderReplacesTheWholeDrawing) {
    struct Case {
        const char* name;
        std::optional<QImage> skin;
        std::optional<QImage> cape;
        bool cape_enabled;
        int images;
        int rectangles;
        int texts;
    };
    // The 128 x 128 skin still gives eight images. The no-skin case gives the six rectangles and
    // two texts of the placeholder.
    const std::vector<Case> cases{
        {"skin and cape", test_skin(), test_cape(), true, 8, 0, 1},
        {"cape switched off", test_skin(), test_cape(), false, 7, 0, 1},
        {"cape on, none loaded", test_skin(), std::nullopt, true, 7, 0, 1},
        {"large skin from the configuration", test_skin().scaled(128, 128), test_cape(), true, 8, 0,
         1},
        {"no skin", std::nullopt, test_cape(), true, 0, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingCanvas canvas(260, 380, "#0f0f15");
        draw_skin_front_view(canvas, test_skin(), test_cape(), true);
        draw_skin_front_view(canvas, c.skin, c.cape, c.cape_enabled);
        draw_skin_front_view(canvas, c.skin, c.cape, c.cape_enabled);
        EXPECT_EQ(count_images(canvas), c.images);
        EXPECT_EQ(count_of_kind(canvas, 1), c.rectangles);
        EXPECT_EQ(count_of_kind(canvas, 2), c.texts);
        if (c.images > 0) {
            EXPECT_EQ(canvas._skin_photos.size(), static_cast<std::size_t>(c.images));
        }
        // Seven images means no cape. Point (150, 270) lies inside the cape's area below the legs,
        // which end at row 253.
        if (c.images == 7) {
            // Nothing where the cape hangs below the feet.
            EXPECT_EQ(canvas.render_image().pixelColor(150, 270), kBackground);
        }
    }
}

TEST(SkinPreview, RegionsOutsideTheTextureAreTransparent) {
    // A 64 x 24 skin (a configured file is not size-checked): the lower rows of the body
    // and of the legs lie outside it.
    DrawingCanvas canvas(260, 380, "#0f0f15");
    // Body texture rows 20-31 but only 20-23 exist. At scale 4 the body shows rows 158-173 and
    // nothing from 174. Leg probe y 230 is texture row 20 + (230 - 206) / 4 = 26, outside the
    // image.
    draw_skin_front_view(canvas, test_skin(64).copy(0, 0, 64, 24), std::nullopt, false);
    const QImage shot = canvas.render_image();
    expect_pixels(shot, {
                            {"body's last texture row inside", {130, 173}, kBody},
                            {"body's first row outside", {130, 174}, kBackground},
                            {"leg", {122, 230}, kBackground},
                            {"head", {122, 142}, kHead},
                        });

    // Across the texture's bottom edge: the left arm's last rows, then nothing.
    const QImage part = crop_texture(test_skin(), QRect(36, 60, 8, 8));
    ASSERT_EQ(part.size(), QSize(8, 8));
    EXPECT_EQ(part.pixelColor(0, 3), kLeftArm);
    EXPECT_EQ(part.pixelColor(0, 4).alpha(), 0);
    EXPECT_EQ(part.pixelColor(7, 7).alpha(), 0);
}

}  // namespace
}  // namespace norvane::ui::testing
