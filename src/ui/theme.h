// The launcher's shared look: the dark appearance, the three font families with their
// stand-ins, and the handful of themed widgets every screen is built from.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace norvane::ui {

// The appearance every window of the process shares: dark palette, plain style.
void apply_dark_appearance();

// Colour of a theme text such as "#ff4500", "#aaa", "white" or "transparent".
QColor theme_color(const QString& text);

// Fonts by family name as the screens give them ("Arial", "Arial Black", "Consolas"),
// in pixels. A family that is not installed falls back to a close relative.
QFont theme_font(const QString& family, int pixel_size, bool bold = false, bool italic = false);

// Hover fill of buttons that do not name their own.
inline constexpr const char* kDefaultHover = "#1f1f2b";
// Corner radius of frames and buttons that do not name their own.
inline constexpr int kDefaultRadius = 6;

// A rectangle with an optional fill, border and rounded corners; its children show
// through wherever it has no fill ("transparent").
class Frame : public QFrame {
  public:
    explicit Frame(QWidget* parent = nullptr, const QString& fill = "transparent",
                   const QString& border = "transparent", int border_width = 0,
                   int corner_radius = kDefaultRadius);

    void set_fill(const QString& fill);
    QString fill() const { return fill_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString fill_;
    QColor border_;
    int border_width_;
    int radius_;
};

// A flat button with a fill, a text colour and a hover fill.
class Button : public QPushButton {
  public:
    explicit Button(const QString& text, QWidget* parent = nullptr);

    // Any argument left empty keeps its current value.
    void configure(const QString& fill, const QString& text_color, const QString& hover = {});
    void set_text_alignment(Qt::Alignment alignment);
    void set_corner_radius(int radius);

    QString fill() const { return fill_; }
    QString text_color() const { return text_color_; }
    QString hover() const { return hover_; }

  private:
    void restyle();

    QString fill_ = "#ff4500";
    QString text_color_ = "white";
    QString hover_ = "#ff6a00";
    Qt::Alignment alignment_ = Qt::AlignCenter;
    int radius_ = kDefaultRadius;
};

// Text colour of a disabled button, drawn on the button's own fill (the accent or a grey):
// light, so that a state such as "RUNNING..." or "Installed" stays readable.
inline constexpr const char* kDisabledButtonText = "#dddddd";

// Sets the colour the widget draws its text in.
void set_text_color(QWidget* widget, const QString& color);

// A label with the given font and text colour (empty colour: the theme's text colour). Its
// text is shown as plain text, never read as markup, so it may come from outside.
QLabel* make_label(const QString& text, const QFont& font, const QString& color = {},
                   QWidget* parent = nullptr);

// A one-line plain-text label that shows as much of its text as fits its width, ending in
// "…" when cut; the whole text is then its tool tip. Its width follows the layout, not the
// text.
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    QString full_text() const { return full_text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void elide();

    QString full_text_;
};

// Gives the area's scroll bars the dark look: thin, a dark groove, a #2b2b36 handle and no
// arrow buttons.
void apply_dark_scroll_bars(QAbstractScrollArea* area);

// A label whose text wraps at a fixed width: at word boundaries, and inside a word that is
// longer than a whole line. Lines are centred unless set flush left; line breaks in the
// text are kept. The text is plain, and accessibility tools read it as a label's.
class WrapLabel : public QWidget {
  public:
    WrapLabel(const QString& text, int wrap_width, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void set_text(const QString& text);
    // Qt::AlignHCenter (the default) or Qt::AlignLeft.
    void set_line_alignment(Qt::Alignment alignment);
    Qt::Alignment line_alignment() const { return line_alignment_; }
    int wrap_width() const { return wrap_width_; }
    // Number of lines the text takes at the wrap width.
    int line_count() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    int wrap_width_;
    Qt::Alignment line_alignment_ = Qt::AlignHCenter;
};

}  // namespace norvane::ui
