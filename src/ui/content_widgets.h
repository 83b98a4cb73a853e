// Widgets of the content tabs: the segmented switch between two views, the scrollable list
// areas, and the clickable title of a result card.
#pragma once

#include <QLabel>
#include <QMargins>
#include <QScrollArea>
#include <QStringList>
#include <functional>
#include <vector>

#include "ui/theme.h"

namespace norvane::ui {

// A row of segments of which exactly one is selected. Clicking a segment selects it and
// calls `command` with its value (also when it was selected already).
class SegmentedButton : public Frame {
  public:
    SegmentedButton(const QStringList& values, QWidget* parent = nullptr);

    void set_colors(const QString& selected, const QString& selected_hover,
                    const QString& unselected, const QString& unselected_hover);
    // Selects the value without calling the command.
    void set(const QString& value);
    QString get() const { return value_; }
    Button* segment(const QString& value) const;

    std::function<void(const QString&)> command;

  private:
    void restyle();

    QStringList values_;
    std::vector<Button*> segments_;
    QString value_;
    QString selected_ = "#ff4500";
    QString selected_hover_ = "#ff6a00";
    QString unselected_ = "#121217";
    QString unselected_hover_ = "#1b1b24";
};

// A transparent, vertically scrollable area whose items stack from the top, each with its
// own outer spacing. Its scroll bar has the dark look.
class ScrollableFrame : public QScrollArea {
  public:
    explicit ScrollableFrame(QWidget* parent = nullptr);

    // The parent for new items.
    QWidget* body() const { return body_; }
    // Appends an item (a child of body()) with outer spacing around it.
    void add(QWidget* item, const QMargins& spacing = {});
    // Destroys every item at once.
    void clear();
    // The items, top to bottom.
    std::vector<QWidget*> items() const;
    bool empty() const { return items().empty(); }

  private:
    QWidget* body_;
};

// A plain-text label that calls `on_click` on a left click, with the hand cursor.
class LinkLabel : public QLabel {
  public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);
    std::function<void()> on_click;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace norvane::ui
