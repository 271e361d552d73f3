/*
 * Places the navigator in a centred column no wider than kMaxContentWidth over the page colour,
 * with a window-wide Escape shortcut that asks the navigator to pop. A separate behaviour gives
 * kinetic left-button drag scrolling to the scroll areas under a root. Areas that exist at
 * construction get the gesture at once; later ones get it through an application-wide event filter
 * when they are polished.
 */
#include "ui/app/desktop_ui.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScroller>
#include <QShortcut>

#include "ui/foundation/navigator.h"

namespace ostrel::ui {

DesktopAppFrame::DesktopAppFrame(QWidget* content, NavigatorKey& key, QWidget* parent)
    : QWidget(parent), _content(content != nullptr ? content : new QWidget) {
  setObjectName(QStringLiteral("desktopAppFrame"));
  _content->setParent(this);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // The whole window: Escape works wherever the focus is, or with none.
  escape->setContext(Qt::WindowShortcut);
  escape->setAutoRepeat(true);
  // `key` is captured by reference and must outlive the frame. The navigator is looked up at each
  // press, so when the key has no current state the press does nothing.
  connect(escape, &QShortcut::activated, this, [&key] {
    if (Navigator* navigator = key.currentState()) navigator->maybePop();
  });
}

void DesktopAppFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kBackground));
}

void DesktopAppFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // _content is a QPointer, so once the content is deleted the frame stops laying it out.
  if (!_content) return;
  const int width = std::min(this->width(), kMaxContentWidth);
  // Example: at a window width of 800 the width is 520 and x is (800-520)/2 = 140; at 400 the
  // content fills the window from x 0.
  _content->setGeometry((this->width() - width) / 2, 0, width, height());
}

DesktopAppFrame* desktopAppBuilder(QWidget* content, NavigatorKey& key) { return new DesktopAppFrame(content, key); }

DesktopScrollBehavior::DesktopScrollBehavior(QWidget* root) : QObject(root), _root(root) {
  qApp->installEventFilter(this);
  for (auto* area : root->findChildren<QAbstractScrollArea*>()) {
    QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
  }
}

DesktopScrollBehavior::~DesktopScrollBehavior() {
  // qApp may already be null when this is destroyed late in shutdown.
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool DesktopScrollBehavior::eventFilter(QObject* watched, QEvent* event) {
  // Polish arrives before a widget is first shown, so scroll areas made after the constructor
  // still get the gesture. isAncestorOf limits it to the root's tree.
  if (event->type() == QEvent::Polish && _root) {
    auto* area = qobject_cast<QAbstractScrollArea*>(watched);
    if (area != nullptr && _root->isAncestorOf(area)) {
      QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ostrel::ui
