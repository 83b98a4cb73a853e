// A read-only text view for the log console, built to take hundreds of thousands of lines
// without stalling the window. The text lives in chunks of a few hundred kilobytes, so
// appending never moves what is already stored, and only the lines in sight are laid out
// and painted. Long lines wrap at the view's width. The user can select text with the mouse
// (double click: a word, triple click: a line) or Ctrl+A, and copy it with Ctrl+C or the
// context menu; nothing the user types changes the text.
//
// The vertical scroll bar counts lines: its value is the first line in view, and at its
// maximum the last line sits at the bottom of the view.
//
// Accessibility tools read it as read-only text whose value is the text in view.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <QStringView>
#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;

namespace norvane::ui {

class LogView : public QAbstractScrollArea {
  public:
    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    // Adds text at the end; each '\n' in it starts a new line.
    void append(const QString& text);
    // Empties the view and drops any selection.
    void clear();
    // The whole text, line breaks included.
    QString toPlainText() const;
    // Lines of the text: one more than its line breaks, so an empty view has one.
    int lineCount() const;
    // One line, without its line break.
    QString line(int index) const;
    // Scrolls so that the last line is at the bottom of the view.
    void scrollToEnd();
    // The lines in view, each with its line break but the last.
    QString visible_text();

    QString selectedText() const;
    void selectAll();
    void copy() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // A place in the text: a line and a UTF-16 offset into it.
    struct Position {
        int line = 0;
        int column = 0;
        auto operator<=>(const Position&) const = default;
    };
    // Lines whose start lies in one chunk of text; a line never spans two chunks.
    struct Chunk {
        QString text;
        std::vector<qsizetype> starts;  // offset of each line's first character
        int first_line = 0;
    };
    struct Row {
        int line;
        qreal top;
        QTextLayout* layout;
    };

    QStringView line_view(int index) const;
    qreal text_width() const;
    int line_height(int index);
    void layout_line(QTextLayout& layout) const;
    void request_scroll_range();
    void update_scroll_range();
    bool anchored_at_bottom() const;
    std::vector<Row> visible_rows(std::vector<std::unique_ptr<QTextLayout>>& store);
    Position position_at(const QPoint& point);
    void select(Position anchor, Position cursor);
    void select_word_at(Position at);
    void drag_to(const QPoint& point);
    void invalidate_heights();
    // Tells accessibility tools, when one listens, that the text in view changed.
    void tell_accessibility();

    std::vector<Chunk> chunks_;
    std::unordered_map<int, int> height_cache_;  // line -> height at the current width
    bool range_pending_ = false;
    bool follow_end_ = false;  // after the next range update, show the end
    Position anchor_;
    Position cursor_;
    bool selecting_ = false;
    QPoint last_drag_point_;
    QBasicTimer drag_scroll_;
    QBasicTimer triple_click_;
    Position double_click_at_;
};

}  // namespace norvane::ui
