// A label of plain text whose lines break between words and, where one word
// alone is wider than a line (a long compound, an address, whatever a backend
// sends), inside that word, so the label never asks for more width than its
// place has. At most `maxLines` lines when set, the last one cut with "…".
// Text that breaks between words as it is is drawn and measured by QLabel
// itself.
#pragma once

#include <QLabel>
#include <QStringList>
#include <optional>

namespace ostrel::ui {

// `text`'s lines at `width` in `font`, broken between words or, where a word
// alone is too wide, inside it; with `maxLines` set, at most that many, the
// last one cut with "…".
QStringList breakLines(const QString& text, const QFont& font, int width, int maxLines = 0);

class WrappedLabel : public QLabel {
 public:
  explicit WrappedLabel(QWidget* parent = nullptr, int maxLines = 0);

  int maxLines() const { return _maxLines; }
  // The lines as drawn at `width` (of the text, without the contents margins).
  QStringList linesAt(int width) const;

  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Whether QLabel's own word wrap shows the whole text at `width`.
  bool ownWrapFits(int width) const;
  bool measureFits(int width) const;

  int _maxLines;
  mutable std::optional<bool> _fits;
  mutable int _fitsWidth = 0;
  mutable QString _fitsText;
  mutable QString _fitsFont;
};

}  // namespace ostrel::ui
