/*
 * Holds the launcher's shared look: a dark Fusion palette for the whole application, colour and
 * font helpers, and small widgets built on them. Frame paints its own rounded fill and border;
 * Button rebuilds one style sheet from its fill, text, hover, alignment and radius on every
 * setter; ElidedLabel shortens its text to the width it gets and shows the full text as tool tip
 * when shortened. WrapLabel splits its text at newlines and wraps each paragraph at a fixed width,
 * measured and drawn by the same layout routine, and installs an accessibility factory on first
 * use.
 */
#include "ui/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace norvane::ui {
namespace {

// Each family is followed by fallbacks tried in order; any other family just gets the emoji font
// after it.
QStringList families_for(const QString& family) {
    // The colour emoji font comes right after the text faces, so that emoji the text faces
    // lack (and symbols such as U+2699 that plain text fonts also carry) are drawn in colour.
    if (family == "Arial Black") {
        return {"Arial Black", "Arial", "Liberation Sans", "Noto Color Emoji"};
    }
    if (family == "Consolas") {
        return {"Consolas", "DejaVu Sans Mono", "Liberation Mono", "Noto Color Emoji"};
    }
    if (family == "Arial") {
        return {"Arial", "Liberation Sans", "Noto Color Emoji"};
    }
    return {family, "Noto Color Emoji"};
}

// Lays text out at width, breaking at word boundaries or, for an over-long word, anywhere.
// Returns the height taken.
qreal layout_wrapped(QTextLayout& layout, qreal width, Qt::Alignment alignment) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // Each line gets the full width and is placed right below the one before, so the returned
    // height is the sum of the line heights.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}  // namespace

void apply_dark_appearance() {
    // Fusion draws from the application palette, so the colours set below apply to standard
    // controls.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    const QColor window("#1d1d24");
    const QColor text("#dce4ee");
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor("#0d0d12"));
    p.setColor(QPalette::AlternateBase, QColor("#16161f"));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor("#2b2b36"));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor("#ff4500"));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor("#16161f"));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor("#666677"));
    // Disabled text, button text and window text all take the same grey.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor("#666677"));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#666677"));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor("#666677"));
    QApplication::setPalette(p);
}

QColor theme_color(const QString& text) {
    // An empty string or "transparent" means no colour at all (alpha 0), which Frame treats as
    // nothing to paint.
    if (text.isEmpty() || text == "transparent") {
        return QColor(Qt::transparent);
    }
    return QColor(text);  // "#rgb", "#rrggbb" and colour names alike
}

// Sizes are in pixels, not points. "Arial Black" always gets the black weight and ignores bold;
// "Consolas" also asks for a monospace fallback.
QFont theme_font(const QString& family, int pixel_size, bool bold, bool italic) {
    QFont font;
    font.setFamilies(families_for(family));
    if (family == "Consolas") {
        font.setStyleHint(QFont::Monospace);
    }
    font.setPixelSize(pixel_size);
    if (family == "Arial Black") {
        font.setWeight(QFont::Black);
    } else {
        font.setBold(bold);
    }
    font.setItalic(italic);
    return font;
}

// The border colour is parsed once here, while the fill stays text and is parsed at each paint, so
// set_fill() can change it.
Frame::Frame(QWidget* parent, const QString& fill, const QString& border, int border_width,
             int corner_radius)
    : QFrame(parent),
      fill_(fill),
      border_(theme_color(border)),
      border_width_(border_width),
      radius_(corner_radius) {
    setFrameShape(QFrame::NoFrame);
}

void Frame::set_fill(const QString& fill) {
    fill_ = fill;
    update();
}

void Frame::paintEvent(QPaintEvent* /*event*/) {
    const QColor fill = theme_color(fill_);
    const bool has_border = border_width_ > 0 && border_.alpha() > 0;
    // With neither fill nor border nothing is painted and the parent shows through.
    if (fill.alpha() == 0 && !has_border) {
        return;
    }
    QPainter painter(this);
    // Antialiasing is turned on only when the corners are rounded.
    painter.setRenderHint(QPainter::Antialiasing, radius_ > 0);
    // The pen is centred on the outline, so the box is pulled in by half its width: a 1 px border
    // gives a 0.5 px inset and stays inside the widget.
    const qreal inset = has_border ? border_width_ / 2.0 : 0.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(has_border ? QPen(border_, border_width_) : QPen(Qt::NoPen));
    painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(box, radius_, radius_);
}

Button::Button(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setMinimumSize(0, 0);
    resize(140, 28);
    restyle();
}

// An empty argument keeps the current value, so configure("", "", hover) changes only the hover
// colour.
void Button::configure(const QString& fill, const QString& text_color, const QString& hover) {
    if (!fill.isEmpty()) {
        fill_ = fill;
    }
    if (!text_color.isEmpty()) {
        text_color_ = text_color;
    }
    if (!hover.isEmpty()) {
        hover_ = hover;
    }
    restyle();
}

void Button::set_text_alignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    restyle();
}

void Button::set_corner_radius(int radius) {
    radius_ = radius;
    restyle();
}

void Button::restyle() {
    // Left alignment gives left text with 10 px padding; every other alignment is centred.
    const QString align = (alignment_ & Qt::AlignLeft) ? "left" : "center";
    const QString pad = (alignment_ & Qt::AlignLeft) ? "padding-left: 10px;" : "";
    // QString::arg fills the lowest free placeholder number first: fill and text colour take %1
    // and %2, the radius %3, and the last call %4 to %7.
    setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border: none; "
                          "border-radius: %3px; text-align: %4; %5 }"
                          "QPushButton:hover { background-color: %6; }"
                          "QPushButton:disabled { color: %7; }")
                      .arg(fill_, text_color_)
                      .arg(radius_)
                      .arg(align, pad, hover_, kDisabledButtonText));
}

QLabel* make_label(const QString& text, const QFont& font, const QString& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so markup characters in the text are shown as they are; an empty colour keeps
    // the palette's.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (!color.isEmpty()) {
        set_text_color(label, color);
    }
    return label;
}

void set_text_color(QWidget* widget, const QString& color) {
    QPalette p = widget->palette();
    // The colour goes into the palette's WindowText role, the same role WrapLabel paints with.
    p.setColor(QPalette::WindowText, theme_color(color));
    widget->setPalette(p);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    set_full_text(text);
}

void ElidedLabel::set_full_text(const QString& text) {
    full_text_ = text;
    // Assistive tools get the whole text even when the label shows it shortened.
    setAccessibleName(text);
    elide();
    updateGeometry();  // the size hint follows the whole text
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const auto text_width =
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_text_)));
    // The hint asks for the whole text's width, while minimumSizeHint allows 0, so a layout may
    // shrink the label and elide() then shortens the text.
    return {text_width + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font changes the text widths, so the shown text and the size hint are both renewed.
    if (event->type() == QEvent::FontChange) {
        elide();
        updateGeometry();
    }
}

void ElidedLabel::elide() {
    // Measured in fractions of a pixel, as the size hint is: a text that fits stays whole.
    const int width = contentsRect().width();
    const QString shown = QFontMetricsF(font()).horizontalAdvance(full_text_) <= width
                              ? full_text_
                              : fontMetrics().elidedText(full_text_, Qt::ElideRight, width);
    setText(shown);
    // Tool tips read markup: the name is escaped and kept on one line.
    setToolTip(shown == full_text_
                   ? QString()
                   : "<p style='white-space:pre'>" + full_text_.toHtmlEscaped() + "</p>");
}

void apply_dark_scroll_bars(QAbstractScrollArea* area) {
    // Built once and applied to both bars: the arrow buttons shrink to nothing and the page areas
    // have no background, so only the 8 px track and its handle show.
    static const QString kStyle =
        "QScrollBar { background: #121217; border: none; border-radius: 4px; margin: 0; }"
        "QScrollBar:vertical { width: 8px; }"
        "QScrollBar:horizontal { height: 8px; }"
        "QScrollBar::handle { background: #2b2b36; border-radius: 4px; }"
        "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: #3d3d4e; }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; "
        "background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }";
    area->verticalScrollBar()->setStyleSheet(kStyle);
    area->horizontalScrollBar()->setStyleSheet(kStyle);
}

namespace {

// What accessibility tools read of a WrapLabel: a label's role and its text as the name.
class WrapLabelAccessible : public QAccessibleWidget {
  public:
    explicit WrapLabelAccessible(WrapLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        // Only when no accessible name has been set is the label's text used as the name.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const WrapLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* wrap_label_accessible(const QString& /*class_name*/, QObject* object) {
    auto* label = dynamic_cast<WrapLabel*>(object);
    // Any object that is not a WrapLabel gets null, leaving it to Qt's other factories.
    return label != nullptr ? new WrapLabelAccessible(label) : nullptr;
}

}  // namespace

WrapLabel::WrapLabel(const QString& text, int wrap_width, QWidget* parent)
    : QWidget(parent), text_(text), wrap_width_(wrap_width) {
    // The static is initialised once, so the factory is installed when the first WrapLabel is
    // built and never again.
    static const bool accessible = (QAccessible::installFactory(&wrap_label_accessible), true);
    (void)accessible;
    // A fixed policy makes layouts use the size hint as the label's size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WrapLabel::set_text(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
    // Assistive tools are told of the new name only while accessibility is active.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void WrapLabel::set_line_alignment(Qt::Alignment alignment) {
    line_alignment_ = alignment;
    updateGeometry();
    update();
}

int WrapLabel::line_count() const {
    int lines = 0;
    // Each line of the text is a paragraph wrapped on its own; a paragraph with no layout lines
    // still counts one, so "a\n\nb" gives at least 3.
    for (const QString& paragraph : text_.split('\n')) {
        QTextLayout layout(paragraph, font());
        layout_wrapped(layout, wrap_width_, line_alignment_);
        lines += std::max(1, layout.lineCount());
    }
    return lines;
}

QSize WrapLabel::sizeHint() const {
    qreal height = 0;
    qreal widest = 0;
    for (const QString& paragraph : text_.split('\n')) {
        QTextLayout layout(paragraph, font());
        // Each paragraph takes at least one font line of height; the width is the widest line,
        // capped at the wrap width.
        height += std::max<qreal>(layout_wrapped(layout, wrap_width_, line_alignment_),
                                  fontMetrics().height());
        for (int i = 0; i < layout.lineCount(); ++i) {
            widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        }
    }
    return {std::min(wrap_width_, static_cast<int>(std::ceil(widest))),
            static_cast<int>(std::ceil(height))};
}

void WrapLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Centred lines are laid out across the wrap width, which may exceed the label's width.
    const qreal offset = (line_alignment_ & Qt::AlignLeft) ? 0.0 : (width() - wrap_width_) / 2.0;
    qreal y = 0;
    for (const QString& paragraph : text_.split('\n')) {
        QTextLayout layout(paragraph, font());
        // The same per-paragraph height as sizeHint(), so the drawn lines end where the hint ends.
        const qreal h = std::max<qreal>(layout_wrapped(layout, wrap_width_, line_alignment_),
                                        fontMetrics().height());
        layout.draw(&painter, QPointF(offset, y));
        y += h;
    }
}

}  // namespace norvane::ui
