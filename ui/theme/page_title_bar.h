// A page's title bar: 56 high on the page colour in the theme's app-bar look,
// the title centred over the whole width or at the start, and a back arrow
// only while the page's route is not its navigator's first. The arrow is the
// back action (the navigator's maybePop), so a page that refuses it stays; it
// stands at the reading start and points back (to the right, right to left).
// Object names: "<prefix>-bar", "<prefix>-title", "<prefix>-back".
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace ostrel::ui {

class Navigator;

struct PageTitleBarOptions {
  // The title over the middle of the whole bar, else after the back arrow.
  bool centred = false;
};

class PageTitleBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 56;
  static constexpr int kBackSize = 40;
  static constexpr int kBackIconSize = 22;

  PageTitleBar(const QString& title, const QString& keyPrefix, PageTitleBarOptions options = {},
               QWidget* parent = nullptr);

  void setTitle(const QString& title);
  // The arrow's and the title's colour (ink unless set), for a bar on a dark fill.
  void setForeground(const QColor& colour);
  QLabel* titleLabel() const { return _title; }
  QToolButton* backButton() const { return _back; }
  // Whether the back arrow shows (the page's route lies above another).
  bool showsBack() const;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow();
  void updateBack();
  void layOut();
  void drawBackIcon();

  PageTitleBarOptions _options;
  QToolButton* _back;
  QLabel* _title;
  QPointer<Navigator> _navigator;
  QColor _foreground;
};

}  // namespace ostrel::ui
