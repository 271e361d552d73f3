// A horizontal pager (Qt Widgets has none): pages side by side in a clipped
// strip, one page wide each. It turns to a page with an animation, and a drag
// with the mouse or the touchpad pages as a swipe does, snapping to whole
// pages. Each settled page is reported with pageSettled.
#pragma once

#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QScrollArea;

namespace ostrel::ui {

class OnboardingPager : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTurnMs = 350;

  // Takes the pages; starts on `startPage`.
  OnboardingPager(QList<QWidget*> pages, int startPage, QWidget* parent = nullptr);
  ~OnboardingPager() override;

  int count() const { return int(_pages.size()); }
  // The page under the middle of the view now (mid-turn, the nearer one).
  int visiblePage() const;
  bool turning() const { return _turn != nullptr; }

  // Turns to `page` over kTurnMs with an ease-out-cubic curve; `ended` runs
  // when the turn is over (also when another turn or a drag took it over).
  // The pager is then reported settled on the page it shows.
  void animateToPage(int page, std::function<void()> ended = {});

 signals:
  void pageSettled(int page);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void placePages();
  void settle();

  QScrollArea* _scroll;
  QWidget* _strip;
  QList<QWidget*> _pages;
  int _page;
  QPointer<QVariantAnimation> _turn;
  std::function<void()> _turnEnded;
};

}  // namespace ostrel::ui
