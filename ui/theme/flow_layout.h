// A row of widgets that wraps: items go side by side from the reading start
// (the right, right to left) at their size hints, and an item that no longer
// fits on a line starts the next one.
#pragma once

#include <QLayout>
#include <QList>

namespace ostrel::ui {

class FlowLayout final : public QLayout {
 public:
  // `spacing` between neighbours on a line, `lineSpacing` between lines.
  FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int index) const override { return _items.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (only measures unless `apply`); the height used.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _spacing;
  int _lineSpacing;
};

}  // namespace ostrel::ui
