/*
 * Implements the segmented view switch, the scrollable list area and the clickable label.
 * SegmentedButton keeps one Button per value, in the order of values_, and repaints all of them
 * from value_ whenever the selection or the colours change; a click goes through set and then
 * command. ScrollableFrame keeps a body widget whose vertical layout always ends in a stretch.
 * Every item is wrapped in a holder that is inserted before that stretch, so add, clear and items
 * all treat the last layout entry as the stretch and leave it alone. LinkLabel passes left presses
 * on to on_click.
 */
#include "ui/content_widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace norvane::ui {

SegmentedButton::SegmentedButton(const QStringList& values, QWidget* parent)
    : Frame(parent, "#121217", "transparent", 0, kDefaultRadius), values_(values) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (const QString& value : values_) {
        auto* button = new Button(value, this);
        button->setFont(theme_font("Arial", 13));
        button->setFixedHeight(28);
        button->setMinimumWidth(0);
        row->addWidget(button, 1);
        segments_.push_back(button);
        // set runs before command, so get() already returns the clicked value inside the command.
        connect(button, &QPushButton::clicked, this, [this, value] {
            set(value);
            if (command) {
                command(value);
            }
        });
    }
    // With an empty list, value_ stays empty and no segment is drawn as selected.
    if (!values_.isEmpty()) {
        value_ = values_.front();
    }
    restyle();
}

void SegmentedButton::set_colors(const QString& selected, const QString& selected_hover,
                                 const QString& unselected, const QString& unselected_hover) {
    selected_ = selected;
    selected_hover_ = selected_hover;
    unselected_ = unselected;
    unselected_hover_ = unselected_hover;
    // The frame's own fill takes the unselected colour, so the 2 px gaps around the segments match
    // them.
    set_fill(unselected_);
    restyle();
}

void SegmentedButton::set(const QString& value) {
    if (values_.contains(value)) {
        value_ = value;
        restyle();
    }
}

Button* SegmentedButton::segment(const QString& value) const {
    const auto index = values_.indexOf(value);
    // values_ and segments_ share indexes, so the position found in one picks the button in the
    // other; an unknown value gives nullptr.
    return index < 0 ? nullptr : segments_[static_cast<std::size_t>(index)];
}

void SegmentedButton::restyle() {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        // Segments are matched by text, so every segment whose value equals value_ gets the
        // selected colours.
        const bool selected = values_[static_cast<qsizetype>(i)] == value_;
        segments_[i]->configure(selected ? selected_ : unselected_, "white",
                                selected ? selected_hover_ : unselected_hover_);
    }
}

ScrollableFrame::ScrollableFrame(QWidget* parent) : QScrollArea(parent), body_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    apply_dark_scroll_bars(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This stretch is the layout's last entry for the frame's whole life; items go above it and
    // stay packed at the top.
    column->addStretch(1);
    setWidget(body_);
    // Transparent through to the frame below; setWidget gives the body a fill of its own.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
}

void ScrollableFrame::add(QWidget* item, const QMargins& spacing) {
    auto* holder = new QWidget(body_);
    auto* box = new QHBoxLayout(holder);
    box->setContentsMargins(spacing);
    box->setSpacing(0);
    box->addWidget(item);
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    // count() - 1 is the stretch's index. With two items, count() is 3, so the new holder goes to
    // index 2, below them and above the stretch.
    column->insertWidget(column->count() - 1, holder);
    // A child created after its parent is already visible stays hidden until it is shown
    // explicitly.
    holder->show();
}

void ScrollableFrame::clear() {
    auto* column = body_->layout();
    // Stops at one entry so the stretch survives. Deleting the holder also deletes the item, which
    // is inside the holder.
    while (column->count() > 1) {
        QLayoutItem* entry = column->takeAt(0);
        delete entry->widget();
        delete entry;
    }
}

std::vector<QWidget*> ScrollableFrame::items() const {
    std::vector<QWidget*> found;
    auto* column = body_->layout();
    // i + 1 < count() skips the trailing stretch. Each holder's layout has exactly one entry, the
    // item itself.
    for (int i = 0; i + 1 < column->count(); ++i) {
        QWidget* holder = column->itemAt(i)->widget();
        found.push_back(holder->layout()->itemAt(0)->widget());
    }
    return found;
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first; only a left click with a callback set reaches on_click.
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && on_click) {
        on_click();
    }
}

}  // namespace norvane::ui
