// The pieces of the onboarding's intro: one illustrated page, the page dots
// and the drifting cloud.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace ostrel::ui {

// What one intro page shows.
struct IntroPageContent {
  QString image;  // asset name
  QString title;
  QString body;
  double imageSize = 210;  // the picture's side at full size
};

// The picture as loaded through the pixmap cache (null when it cannot be read).
QPixmap introPicture(const QString& asset);

// One page: the picture on its glow, the title and the body, laid out by
// introPageLayout for the page's height. A compact page scrolls, is at most
// 560 wide and keeps `bottomRoom` free below for the dots and the button.
class IntroPage : public QWidget {
  Q_OBJECT

 public:
  IntroPage(IntroPageContent content, int topRoom, int bottomRoom, QWidget* parent = nullptr);

  QWidget* glow() const { return _glow; }
  QWidget* column() const { return _column; }
  double pictureSide() const;
  bool compact() const { return _compact; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  IntroPageContent _content;
  int _topRoom;
  int _bottomRoom;
  bool _compact = false;
  QScrollArea* _scroll;
  QWidget* _column;
  QVBoxLayout* _layout;
  QWidget* _glow;
  QSpacerItem* _gap;
};

// One dot per page: the current one wide and green, the others small white
// circles; a change of page animates over 250 ms.
class PageDots : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAnimationMs = 250;

  PageDots(int count, int current, QWidget* parent = nullptr);
  void setCurrent(int current);
  int current() const { return _current; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _count;
  int _current;
  int _previous;
  double _progress = 1;  // 0 … 1 from the previous dot to the current
  QVariantAnimation _move;
};

// The cloud that drifts across the top once per cycle, from beyond the left
// edge to beyond the right, without end. Not touchable.
class DriftingCloud : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCycleMs = 42000;

  explicit DriftingCloud(QWidget* parent);
  QVariantAnimation* cycle() const { return _cycle; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap _cloud;
  QVariantAnimation* _cycle;
};

}  // namespace ostrel::ui
