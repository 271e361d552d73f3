// Small painted parts of the update banner: the round badge with the update
// symbol and text clamped to a number of lines (its busy spinner is the
// theme's).
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace ostrel::ui {

// A circle in `background` with a download-into-tray symbol in `foreground`.
class UpdateBadge : public QWidget {
 public:
  UpdateBadge(QColor foreground, QColor background, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor _foreground, _background;
};

// Word-wrapped text of at most `maxLines` lines, the last cut with an ellipsis.
class ClampedText : public QWidget {
 public:
  ClampedText(QString text, int maxLines, QColor color, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  // The lines as drawn at `width`.
  QStringList linesAt(int width) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _text;
  int _maxLines;
  QColor _color;
};

}  // namespace ostrel::ui
