// A TV page: the diagonal gradient from 0xFF12294A (top left) to 0xFF0B1020
// (bottom right), 48 in from the sides and 27 from the top and bottom, the
// title (white, extra bold, 34) when given, 18 below it the body filling the
// rest.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace ostrel::ui {

class TvScaffold : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSidePadding = 48;
  static constexpr int kEndPadding = 27;

  // Takes `body`; an empty title shows none.
  TvScaffold(const QString& title, QWidget* body, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return _title; }
  QWidget* body() const { return _body; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title = nullptr;
  QWidget* _body;
};

// A frameless scroll area holding `content`, which lets the page show
// through; it scrolls up and down only.
QScrollArea* tvScrollArea(QWidget* content, QWidget* parent = nullptr);

// The QR code of `data` on a white card (radius 18, 12 inside), keyed
// "tv-qr:" + data with the data as its accessible name, and the caption
// under it (secondary text, 16, centred) 10 below when given.
class TvQr : public QWidget {
  Q_OBJECT

 public:
  TvQr(const QString& data, int size, const QString& caption = {}, QWidget* parent = nullptr);
  QWidget* code() const { return _code; }

 private:
  QWidget* _code;
};

}  // namespace ostrel::ui
