// The desktop layout and scroll behaviour that the application root installs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ostrel::ui {

class NavigatorKey;

// The frame around the application's navigator: the content gets the smaller
// of the window's width and 520 logical pixels and the full height, centred
// on the page colour; Escape (key repeats too) asks the key's navigator to pop
// its top route if it can.
class DesktopAppFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxContentWidth = 520;
  static constexpr QRgb kBackground = 0xFFF4F9FC;

  DesktopAppFrame(QWidget* content, NavigatorKey& key, QWidget* parent = nullptr);
  QWidget* content() const { return _content; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> _content;
};

// Wraps `content` (null: an empty box) in the desktop layout.
DesktopAppFrame* desktopAppBuilder(QWidget* content, NavigatorKey& key);

// Lists can be dragged with the mouse as with a finger: every scroll area
// shown below `root` scrolls on a left-button drag (kinetic, as on touch).
class DesktopScrollBehavior : public QObject {
  Q_OBJECT

 public:
  explicit DesktopScrollBehavior(QWidget* root);
  ~DesktopScrollBehavior() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> _root;
};

}  // namespace ostrel::ui
