/*
 * Shows read-only log text that can grow very large: the text is stored in chunks of roughly 256K
 * characters, each with the start offsets of its lines, and only the lines in view are laid out
 * with QTextLayout. append adds to the last chunk and asks for the scroll range to be recomputed
 * at the next event-loop turn, and paint or scrollToEnd settle it sooner if needed. The scroll bar
 * counts whole lines, and line heights are cached only for computing that range. Selection is a
 * pair of (line, column) positions set by mouse clicks, drags with a scroll timer, double and
 * triple clicks, and keys; copy and the accessibility interface read text back through line_view.
 */
#include "ui/log_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace norvane::ui {
namespace {

// A chunk takes no more lines once it holds this many characters, so appending copies at
// most one chunk when its buffer grows.
constexpr qsizetype kChunkChars = 256 * 1024;
// Space between the text and the view's edges.
constexpr int kMargin = 4;
// Beyond this many remembered line heights the memory is dropped and rebuilt on demand.
constexpr std::size_t kMaxCachedHeights = 20000;
// While a drag selection is held above or below the view, it scrolls a line this often.
constexpr int kDragScrollMs = 40;

// These characters make up a word for double-click selection.
bool is_word_char(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

// What accessibility tools read of the view: read-only text, the lines in view as its value.
class LogViewAccessible : public QAccessibleWidget {
  public:
    explicit LogViewAccessible(LogView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    // Screen readers get the lines currently in view as the value, not the whole log.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return static_cast<LogView*>(widget())->visible_text();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
};

// Returning nullptr for any other object lets Qt fall back to its other factories.
QAccessibleInterface* log_view_accessible(const QString& /*class_name*/, QObject* object) {
    auto* view = dynamic_cast<LogView*>(object);
    return view != nullptr ? new LogViewAccessible(view) : nullptr;
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The static initializer installs the factory once per process, when the first LogView is
    // built.
    static const bool accessible = (QAccessible::installFactory(&log_view_accessible), true);
    (void)accessible;
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    // clear() creates the one empty chunk that append, lineCount and line_view all expect; chunks_
    // is never empty after this.
    clear();
}

LogView::~LogView() = default;

void LogView::append(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // The last line has no break yet, so new text may lengthen it and its cached height becomes
    // stale.
    height_cache_.erase(lineCount() - 1);  // the open last line may grow
    const QStringView rest(text);
    qsizetype pos = 0;
    while (pos < rest.size()) {
        Chunk& chunk = chunks_.back();
        // Up to the end of the text, or to the first line break where the chunk is full.
        qsizetype end = rest.size();
        // When the rest does not fit, the cut is made at the first break at or after the point
        // where room runs out, so a line is never split across chunks. With room 100 and pos 0 the
        // search starts at index 99; a break at 150 gives end 151, and the chunk overflows by 51
        // characters. With room at 0 or below, the search starts at pos. With no break at all,
        // everything goes into this chunk.
        const qsizetype room = kChunkChars - chunk.text.size();
        if (end - pos > room) {
            const qsizetype line_break =
                rest.indexOf(u'\n', pos + std::max<qsizetype>(room, 1) - 1);
            end = line_break < 0 ? rest.size() : line_break + 1;
        }
        // base converts an index in text to an offset in the chunk. With 10 characters already in
        // the chunk and pos 0, base is 10, so a break at i = 3 records a line start at 14.
        const qsizetype base = chunk.text.size() - pos;
        chunk.text.append(rest.mid(pos, end - pos));
        for (qsizetype i = pos; i < end; ++i) {
            if (rest[i] == u'\n') {
                chunk.starts.push_back(base + i + 1);
            }
        }
        pos = end;
        // A full chunk that ends on a break hands its just-recorded empty last line to a new
        // chunk. There that line starts at offset 0, and the new chunk's first_line counts the
        // lines left behind.
        if (chunk.text.size() >= kChunkChars && chunk.text.endsWith(u'\n')) {
            chunk.starts.pop_back();  // that line opens the next chunk
            Chunk next;
            next.first_line = chunk.first_line + static_cast<int>(chunk.starts.size());
            next.starts.push_back(0);
            // The extra quarter of capacity leaves room for the overflow of a line that crosses
            // the kChunkChars mark.
            next.text.reserve(kChunkChars + kChunkChars / 4);
            chunks_.push_back(std::move(next));
        }
    }
    request_scroll_range();
    viewport()->update();
    tell_accessibility();
}

// The event is only built while some accessibility client is listening.
void LogView::tell_accessibility() {
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void LogView::clear() {
    chunks_.clear();
    // An empty view still holds one empty line: first_line 0 with a start at 0, so lineCount() is
    // 1.
    chunks_.push_back(Chunk{QString(), {0}, 0});
    height_cache_.clear();
    anchor_ = cursor_ = Position{};
    verticalScrollBar()->setValue(0);
    request_scroll_range();
    viewport()->update();
}

QString LogView::toPlainText() const {
    qsizetype total = 0;
    for (const Chunk& chunk : chunks_) {
        total += chunk.text.size();
    }
    QString text;
    text.reserve(total);
    for (const Chunk& chunk : chunks_) {
        text.append(chunk.text);
    }
    return text;
}

// A trailing break leaves an empty open line that is counted: "a\nb\n" has starts {0, 2, 4} and so
// 3 lines.
int LogView::lineCount() const {
    return chunks_.back().first_line + static_cast<int>(chunks_.back().starts.size());
}

QString LogView::line(int index) const {
    return line_view(index).toString();
}

// index must lie in 0..lineCount()-1. upper_bound finds the first chunk starting after index, and
// the chunk before it holds the line.
QStringView LogView::line_view(int index) const {
    const auto it = std::upper_bound(chunks_.begin(), chunks_.end(), index,
                                     [](int i, const Chunk& c) { return i < c.first_line; });
    const Chunk& chunk = *std::prev(it);
    const auto k = static_cast<std::size_t>(index - chunk.first_line);
    const qsizetype start = chunk.starts[k];
    qsizetype end = chunk.text.size();
    if (k + 1 < chunk.starts.size()) {
        // A line's view ends just before its break, at the next line's start minus 1.
        end = chunk.starts[k + 1] - 1;
    } else if (&chunk != &chunks_.back()) {
        end = chunk.text.size() - 1;  // a full chunk ends with its last line's break
    }
    return QStringView(chunk.text).mid(start, end - start);
}

void LogView::scrollToEnd() {
    // The range is settled first, so the maximum already includes appends made this turn.
    update_scroll_range();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString LogView::visible_text() {
    if (range_pending_) {
        update_scroll_range();
    }
    std::vector<std::unique_ptr<QTextLayout>> store;
    QStringList lines;
    for (const Row& row : visible_rows(store)) {
        lines.append(row.layout->text());
    }
    return lines.join('\n');
}

// The width is at least 1, even for a viewport narrower than both margins.
qreal LogView::text_width() const {
    return std::max(1, viewport()->width() - 2 * kMargin);
}

void LogView::layout_line(QTextLayout& layout) const {
    QTextOption option;
    // Lines wrap at word boundaries where possible and anywhere otherwise. Rows are stacked
    // downward, so the bounding height is the whole wrapped line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.setCacheEnabled(true);
    const qreal width = text_width();
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
}

int LogView::line_height(int index) {
    const auto cached = height_cache_.find(index);
    if (cached != height_cache_.end()) {
        return cached->second;
    }
    QTextLayout layout(line(index));
    layout_line(layout);
    // The height is rounded up and at least 1, so an empty line still takes one pixel. The cache
    // is emptied wholesale once it reaches 20,000 entries.
    const int height = std::max(1, static_cast<int>(std::ceil(layout.boundingRect().height())));
    if (height_cache_.size() >= kMaxCachedHeights) {
        height_cache_.clear();
    }
    height_cache_.emplace(index, height);
    return height;
}

// A new width or font changes how lines wrap, so every cached height is dropped.
void LogView::invalidate_heights() {
    height_cache_.clear();
    request_scroll_range();
}

void LogView::request_scroll_range() {
    // The range follows at the next turn of the event loop (or at the next paint or
    // scrollToEnd), so a burst of appends lays out the last page once, and nothing is laid
    // out before the view is first shown.
    if (range_pending_) {
        return;
    }
    range_pending_ = true;
    // Passing this as the context means the call is dropped if the view is destroyed first. The
    // flag check skips the work when a paint or scrollToEnd already did it.
    QTimer::singleShot(0, this, [this] {
        if (range_pending_) {
            update_scroll_range();
        }
    });
}

void LogView::update_scroll_range() {
    range_pending_ = false;
    // The lowest first line is the one that, with the last line at the bottom, is cut off
    // at the top; one step above it shows that line whole at the top.
    const int available = std::max(1, viewport()->height() - 2 * kMargin);
    int first = lineCount();
    int used = 0;
    while (first > 0) {
        used += line_height(first - 1);
        if (used > available) {
            break;
        }
        --first;
    }
    QScrollBar* bar = verticalScrollBar();
    const int row = std::max(1, fontMetrics().lineSpacing());
    // The page step is given in lines of the font's spacing: 300 pixels with a 15-pixel spacing
    // makes 20.
    bar->setPageStep(std::max(1, available / row));
    bar->setRange(0, first);
    // follow_end_ is set by resizeEvent, so a view that was at the bottom stays there after the
    // lines wrap again.
    if (follow_end_) {
        follow_end_ = false;
        bar->setValue(bar->maximum());
    }
}

bool LogView::anchored_at_bottom() const {
    const QScrollBar* bar = verticalScrollBar();
    // A view whose lines all fit has maximum 0 and is not anchored, so it lays out from the top.
    return bar->maximum() > 0 && bar->value() == bar->maximum();
}

// The Row pointers point into store, and they stay valid only while the caller keeps store alive.
std::vector<LogView::Row> LogView::visible_rows(std::vector<std::unique_ptr<QTextLayout>>& store) {
    std::vector<Row> rows;
    const auto make = [&](int index) {
        store.push_back(std::make_unique<QTextLayout>(line(index)));
        layout_line(*store.back());
        return store.back().get();
    };
    const int count = lineCount();
    const int height = viewport()->height();
    // When anchored, rows are built upward from the bottom margin, so the last line stays at the
    // bottom however it wraps; the top row may start above the viewport and be cut off. Otherwise
    // rows are built downward from the line the scroll value names.
    if (anchored_at_bottom()) {
        qreal bottom = height - kMargin;
        for (int i = count - 1; i >= 0 && bottom > 0; --i) {
            QTextLayout* layout = make(i);
            bottom -= std::ceil(layout->boundingRect().height());
            rows.push_back({i, bottom, layout});
        }
        std::reverse(rows.begin(), rows.end());
    } else {
        qreal top = kMargin;
        for (int i = verticalScrollBar()->value(); i < count && top < height; ++i) {
            QTextLayout* layout = make(i);
            rows.push_back({i, top, layout});
            top += std::ceil(layout->boundingRect().height());
        }
    }
    return rows;
}

void LogView::paintEvent(QPaintEvent* /*event*/) {
    // The range is settled before drawing, so the scroll value and the anchored check match the
    // current text.
    if (range_pending_) {
        update_scroll_range();
    }
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    const QColor highlight = palette().color(QPalette::Highlight);
    QTextCharFormat selected;
    selected.setBackground(highlight);
    selected.setForeground(palette().color(QPalette::HighlightedText));

    std::vector<std::unique_ptr<QTextLayout>> store;
    for (const Row& row : visible_rows(store)) {
        QList<QTextLayout::FormatRange> selection;
        const int length = static_cast<int>(row.layout->text().size());
        // Only lines between the two selection ends are highlighted; the inner lines are
        // highlighted over their full length.
        const bool in_selection = from != to && row.line >= from.line && row.line <= to.line;
        if (in_selection) {
            const int start = row.line == from.line ? from.column : 0;
            const int end = row.line == to.line ? to.column : length;
            if (end > start) {
                selection.push_back({start, end - start, selected});
            }
        }
        const QPointF origin(kMargin, row.top);
        row.layout->draw(&painter, origin, selection);
        // A selected line break shows as a space-wide mark after the line's text.
        if (in_selection && row.line < to.line && row.layout->lineCount() > 0) {
            const QTextLine last = row.layout->lineAt(row.layout->lineCount() - 1);
            const QRectF mark(origin.x() + last.naturalTextWidth(), origin.y() + last.y(),
                              fontMetrics().horizontalAdvance(' '), last.height());
            painter.fillRect(mark, highlight);
        }
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    // Whether to stay at the bottom is decided before the base class applies the new size, which
    // changes the range.
    follow_end_ = follow_end_ || anchored_at_bottom() || verticalScrollBar()->maximum() == 0;
    QAbstractScrollArea::resizeEvent(event);
    invalidate_heights();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        invalidate_heights();
    }
}

void LogView::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // The bar value is a line index, so nothing is moved by pixels; the whole viewport is simply
    // repainted.
    viewport()->update();  // the bar counts lines, not pixels
    tell_accessibility();
}

LogView::Position LogView::position_at(const QPoint& point) {
    std::vector<std::unique_ptr<QTextLayout>> store;
    const std::vector<Row> rows = visible_rows(store);
    if (rows.empty()) {
        return {};
    }
    // A point above the first row maps to the start of that row's line. A point below every row
    // maps to the end of the last visible line.
    if (point.y() < rows.front().top) {
        return {rows.front().line, 0};
    }
    for (const Row& row : rows) {
        const qreal y = point.y() - row.top;
        for (int i = 0; i < row.layout->lineCount(); ++i) {
            const QTextLine text_line = row.layout->lineAt(i);
            if (y < text_line.y() + text_line.height()) {
                // xToCursor gives a column in the whole line, even in a wrapped row, because each
                // layout holds the entire line.
                return {row.line, text_line.xToCursor(point.x() - kMargin)};
            }
        }
    }
    return {rows.back().line, static_cast<int>(rows.back().layout->text().size())};
}

void LogView::select(Position anchor, Position cursor) {
    anchor_ = anchor;
    cursor_ = cursor;
    viewport()->update();
}

// Columns are clamped to each line's length, lines are joined with '\n', and equal ends give an
// empty string.
QString LogView::selectedText() const {
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    QString text;
    for (int i = from.line; i <= to.line && i < lineCount(); ++i) {
        const QStringView whole = line_view(i);
        const qsizetype start = i == from.line ? std::min<qsizetype>(from.column, whole.size()) : 0;
        const qsizetype end =
            i == to.line ? std::min<qsizetype>(to.column, whole.size()) : whole.size();
        text.append(whole.mid(start, std::max<qsizetype>(0, end - start)));
        if (i != to.line) {
            text.append(u'\n');
        }
    }
    return text;
}

void LogView::selectAll() {
    const int last = lineCount() - 1;
    select({0, 0}, {last, static_cast<int>(line_view(last).size())});
}

// An empty selection leaves the clipboard untouched.
void LogView::copy() const {
    const QString text = selectedText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

// On a word character the selection grows both ways: in "foo bar", column 5 gives 4..7, "bar". On
// any other character it covers just that character, and at the end of the line it covers nothing.
void LogView::select_word_at(Position at) {
    const QStringView text = line_view(at.line);
    int start = std::min(at.column, static_cast<int>(text.size()));
    int end = start;
    if (end < text.size() && is_word_char(text[end])) {
        while (start > 0 && is_word_char(text[start - 1])) {
            --start;
        }
        while (end < text.size() && is_word_char(text[end])) {
            ++end;
        }
    } else if (end < text.size()) {
        ++end;
    }
    select({at.line, start}, {at.line, end});
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        verticalScrollBar()->setValue(0);
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        scrollToEnd();
    } else {
        // Keys not handled above go to the base class, which pages through the scroll bar; they
        // are not accepted here.
        QAbstractScrollArea::keyPressEvent(event);  // paging; typing changes nothing
        return;
    }
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = position_at(event->position().toPoint());
    // A press on the double-clicked line within the double-click interval selects the whole line,
    // up to the start of the next line, so its break is included; on the last line it selects up
    // to the line's end.
    if (triple_click_.isActive() && at.line == double_click_at_.line) {
        triple_click_.stop();
        const bool last = at.line + 1 >= lineCount();
        select({at.line, 0}, last ? Position{at.line, static_cast<int>(line_view(at.line).size())}
                                  : Position{at.line + 1, 0});
        return;
    }
    selecting_ = true;
    // Shift extends the selection from the existing anchor instead of starting a new one.
    if (event->modifiers() & Qt::ShiftModifier) {
        select(anchor_, at);
    } else {
        select(at, at);
    }
}

void LogView::drag_to(const QPoint& point) {
    last_drag_point_ = point;
    cursor_ = position_at(point);
    viewport()->update();
    // Holding the pointer above or below the viewport starts the scroll timer, and coming back
    // inside stops it.
    const bool outside = point.y() < 0 || point.y() >= viewport()->height();
    if (outside && !drag_scroll_.isActive()) {
        drag_scroll_.start(kDragScrollMs, this);
    } else if (!outside) {
        drag_scroll_.stop();
    }
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        drag_to(event->position().toPoint());
    }
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    selecting_ = false;
    drag_scroll_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString text = selectedText();
    // Only platforms with a primary selection get the selected text there on release.
    if (clipboard->supportsSelection() && !text.isEmpty()) {
        clipboard->setText(text, QClipboard::Selection);
    }
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    double_click_at_ = position_at(event->position().toPoint());
    select_word_at(double_click_at_);
    // The position and the timer open the window in which mousePressEvent treats a third click as
    // a line selection.
    triple_click_.start(QApplication::doubleClickInterval(), this);
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy_action = menu.addAction("Copy", [this] { copy(); });
    copy_action->setShortcut(QKeySequence::Copy);
    // Copy is greyed out when nothing is selected; the shortcuts only label the entries.
    copy_action->setEnabled(anchor_ != cursor_);
    QAction* all_action = menu.addAction("Select All", [this] { selectAll(); });
    all_action->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == triple_click_.timerId()) {
        triple_click_.stop();
    } else if (event->timerId() == drag_scroll_.timerId()) {
        QScrollBar* bar = verticalScrollBar();
        // Each tick scrolls one line toward the side the pointer left by, then moves the cursor to
        // what now lies under the last drag point.
        bar->setValue(bar->value() + (last_drag_point_.y() < 0 ? -1 : 1));
        cursor_ = position_at(last_drag_point_);
        viewport()->update();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

}  // namespace norvane::ui
