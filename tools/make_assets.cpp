// Paints the launcher's packaged images into assets/: the window icon (logo.ico), the logo
// (logo.png), the window background (background.png) and the play-tab banner
// (dashboard_banner.jpg). The pictures are committed; run this only to redraw them:
//
//   g++ -std=c++20 -fPIC tools/make_assets.cpp -o /tmp/make_assets \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/make_assets assets
//   convert assets/background.png -dither FloydSteinberg -colors 256 PNG8:assets/background.png
//
// The background is drawn at the window's default size and stored with a 256-colour
// palette: it is decoded while the window is built, and that form decodes about ten times
// faster than a full-colour picture of a larger size.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>

namespace {

const QColor kEmber("#ff4500");
const QColor kFlare("#ff6a00");
const QColor kGold("#ffb52e");
const QColor kNight("#0d0d11");

// The mark: a faceted "N" cut from an ember-coloured gem on a dark rounded badge.
QImage paint_logo(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    QLinearGradient badge(0, 0, 0, 256);
    badge.setColorAt(0, QColor("#1e1a22"));
    badge.setColorAt(1, QColor("#0b0a0e"));
    p.setPen(QPen(QColor("#3a2a2a"), 6));
    p.setBrush(badge);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 56, 56);

    QRadialGradient glow(128, 150, 120);
    glow.setColorAt(0, QColor(255, 90, 0, 110));
    glow.setColorAt(1, QColor(255, 90, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(QRectF(11, 11, 234, 234), 53, 53);

    QLinearGradient fire(0, 40, 0, 220);
    fire.setColorAt(0, kGold);
    fire.setColorAt(0.45, kFlare);
    fire.setColorAt(1, kEmber);
    QPainterPath n;
    n.moveTo(62, 206);
    n.lineTo(62, 62);
    n.lineTo(98, 50);
    n.lineTo(158, 150);
    n.lineTo(158, 62);
    n.lineTo(194, 50);
    n.lineTo(194, 194);
    n.lineTo(158, 206);
    n.lineTo(98, 106);
    n.lineTo(98, 194);
    n.closeSubpath();
    p.setBrush(fire);
    p.drawPath(n);

    // Facets: a lighter left face on each stroke.
    p.setBrush(QColor(255, 255, 255, 60));
    QPainterPath facet;
    facet.moveTo(62, 62);
    facet.lineTo(98, 50);
    facet.lineTo(98, 194);
    facet.lineTo(62, 206);
    facet.closeSubpath();
    facet.moveTo(158, 62);
    facet.lineTo(194, 50);
    facet.lineTo(194, 70);
    facet.lineTo(158, 82);
    facet.closeSubpath();
    p.drawPath(facet);
    p.end();
    return img;
}

// Blocky hills: columns of square cells whose heights follow a few summed waves.
void paint_blocky_hills(QPainter& p, int width, int base, int cell, double amplitude, double phase,
                        const QColor& top, const QColor& body) {
    for (int x = 0; x < width; x += cell) {
        const double t = x / static_cast<double>(width);
        const double h = amplitude * (0.55 + 0.25 * std::sin(t * 7.0 + phase) +
                                      0.15 * std::sin(t * 17.0 + phase * 2.0) +
                                      0.05 * std::sin(t * 41.0 + phase * 3.0));
        const int columns = static_cast<int>(h / cell);
        const int y_top = base - columns * cell;
        p.fillRect(x, y_top, cell, base - y_top + 2000, body);
        p.fillRect(x, y_top, cell, cell / 3, top);
    }
}

void paint_embers(QPainter& p, int width, int height, int count, QRandomGenerator& rng) {
    for (int i = 0; i < count; ++i) {
        const double x = rng.bounded(width);
        const double y = rng.bounded(height);
        const double r = 0.6 + rng.bounded(2.2);
        QRadialGradient g(x, y, r * 3);
        g.setColorAt(0, QColor(255, 140, 40, 40 + static_cast<int>(rng.bounded(120))));
        g.setColorAt(1, QColor(255, 90, 0, 0));
        p.setBrush(g);
        p.drawEllipse(QPointF(x, y), r * 3, r * 3);
    }
}

QImage paint_background(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor("#09090d"));
    sky.setColorAt(0.6, QColor("#120d12"));
    sky.setColorAt(1, QColor("#1a0d0a"));
    p.fillRect(img.rect(), sky);

    p.setPen(Qt::NoPen);
    const auto glow = [&](double x, double y, double r, int alpha) {
        QRadialGradient g(x, y, r);
        g.setColorAt(0, QColor(255, 69, 0, alpha));
        g.setColorAt(1, QColor(255, 69, 0, 0));
        p.setBrush(g);
        p.drawEllipse(QPointF(x, y), r, r);
    };
    glow(width * 0.78, height * 0.72, height * 0.75, 55);
    glow(width * 0.12, height * 0.95, height * 0.5, 35);

    // A faint grid, like the floor of a world seen from far away.
    p.setPen(QPen(QColor(255, 255, 255, 7), 1));
    for (int x = 0; x < width; x += 48)
        p.drawLine(x, 0, x, height);
    for (int y = 0; y < height; y += 48)
        p.drawLine(0, y, width, y);
    p.setPen(Qt::NoPen);

    paint_blocky_hills(p, width, static_cast<int>(height * 0.86), 24, height * 0.32, 0.7,
                       QColor("#1c1418"), QColor("#141016"));
    paint_blocky_hills(p, width, static_cast<int>(height * 0.97), 32, height * 0.22, 2.1,
                       QColor("#2a1410"), QColor("#0f0b0e"));
    QRandomGenerator rng(20240917);
    paint_embers(p, width, height, 140, rng);
    p.end();
    return img;
}

QImage paint_banner(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, 0);
    sky.setColorAt(0, QColor("#120a0c"));
    sky.setColorAt(0.55, QColor("#3a1206"));
    sky.setColorAt(1, QColor("#b33000"));
    p.fillRect(img.rect(), sky);

    p.setPen(Qt::NoPen);
    QRadialGradient sun(width * 0.82, height * 0.62, height * 0.9);
    sun.setColorAt(0, QColor(255, 190, 60, 230));
    sun.setColorAt(0.18, QColor(255, 120, 20, 170));
    sun.setColorAt(1, QColor(255, 69, 0, 0));
    p.setBrush(sun);
    p.drawEllipse(QPointF(width * 0.82, height * 0.62), height * 0.9, height * 0.9);

    paint_blocky_hills(p, width, static_cast<int>(height * 0.92), 10, height * 0.55, 1.3,
                       QColor("#2b0f08"), QColor("#1b0a08"));
    paint_blocky_hills(p, width, static_cast<int>(height * 1.02), 14, height * 0.38, 3.4,
                       QColor("#3d1408"), QColor("#0d0709"));
    QRandomGenerator rng(77);
    paint_embers(p, width, height, 60, rng);

    QFont title;
    title.setFamilies({"Arial Black", "Liberation Sans", "DejaVu Sans"});
    title.setWeight(QFont::Black);
    title.setPixelSize(38);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(QPointF(34, 88), "NORVANECLIENT");
    p.setPen(QColor("#fff3ea"));
    p.drawText(QPointF(32, 86), "NORVANECLIENT");
    p.fillRect(QRectF(34, 100, 120, 4), kEmber);
    p.end();
    return img;
}

bool save(const QImage& img, const QString& path, const char* format, int quality = -1) {
    if (!img.save(path, format, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("assets");
    bool ok = save(paint_logo(256), dir + "/logo.png", "PNG");
    ok = save(paint_logo(64), dir + "/logo.ico", "ICO") && ok;
    ok = save(paint_background(1050, 650), dir + "/background.png", "PNG") && ok;
    ok = save(paint_banner(800, 160), dir + "/dashboard_banner.jpg", "JPG", 92) && ok;
    return ok ? 0 : 1;
}
