// The page navigator: a stack of routes over one widget. A page route fills
// the navigator; a popup route (a modal dialog) lies over the routes below it
// on a dimmed barrier; a full-screen dialog covers them with an opaque colour;
// a modal bottom sheet rises from the bottom edge over a barrier. Overlay
// entries lie above a route and below the routes pushed after it. Every route
// settles a shared result when it leaves the stack: the value given to
// pop/removeRoute, or an invalid QVariant.
//
//   QPointer<QWidget> screen(this);
//   auto done = Navigator::of(this)->push(new DetailPage);
//   auto wait = done.result();  QVariant picked = co_await wait;
//   if (!isMounted(screen)) co_return;   // the screen closed meanwhile
//
// Routes are deleted (later) once they leave; flows that wait check
// isMounted() after every wait. The navigator knows nothing of the
// application: pages, themes and keys are handed in.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "ui/foundation/navigator_interfaces.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

class Navigator;
class NavigatorKey;
class RouteFade;
class SnackHost;
class TimeSource;

// How a page route behaves: every page move takes these.
struct PageOptions {
  // How a later flow finds the route (Navigator::routeNamed); none by default.
  QString name{};
  // Asked on every back action (maybePop: Escape, a title bar's back arrow);
  // while it answers false the page stays. Code (pop, popUntil, removeRoute)
  // still closes it. None: the back action may always close it.
  std::function<bool()> allowsBack{};
  // Called once for each back action that the page refused.
  std::function<void()> onBackRefused{};
  // The page fades in over this time when pushed and out when it leaves;
  // zero: it appears and goes at once.
  std::chrono::milliseconds fadeTime{0};
};

class Route : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { page, popup, fullScreenDialog, bottomSheet };

  Kind kind() const { return _kind; }
  QWidget* content() const { return _content; }
  // The navigator while the route is on its stack, else null.
  Navigator* navigator() const { return _navigator; }
  bool isActive() const { return _navigator != nullptr; }
  // The top route of its navigator.
  bool isCurrent() const;
  bool isFirst() const;
  // Settles once, when the route leaves its navigator.
  PendingResult<QVariant> completion() const { return _completion; }
  // Whether the back action (the navigator's maybePop) may close the route.
  virtual bool allowsBack() const { return true; }
  // Whether the route hides the routes below it (a page still fading in
  // lets them show through).
  bool isOpaque() const;
  // The name the route was pushed with ("" when none).
  QString name() const { return _name; }

  // The route that holds `context` (the route itself or an ancestor), or null.
  static Route* of(const QWidget* context);

 protected:
  Route(Kind kind, QWidget* content);
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class Navigator;
  virtual void layoutContent() = 0;
  // A back action that allowsBack() refused.
  virtual void backRefused() {}
  // How long the route fades in and out (pages only).
  virtual std::chrono::milliseconds fadeTime() const { return {}; }

  Kind _kind;
  QString _name;
  QPointer<QWidget> _content;
  Navigator* _navigator = nullptr;
  PendingResult<QVariant> _completion;
  // The fade running (in when on the stack, out when it left), else null.
  RouteFade* _fade = nullptr;
};

// How a modal dialog sits over the page.
struct DialogOptions {
  // Space kept to the navigator's left and right edges, and above and below.
  int horizontalInset = 40;
  int verticalInset = 24;
  // The dialog takes the whole width between the insets, else its own width.
  bool fillWidth = false;
  // A click on the barrier outside the dialog closes it with no result.
  bool barrierDismissible = true;
  // The back action (maybePop, Escape) closes it with no result.
  bool backDismissible = true;
  QColor barrierColor = kDefaultBarrierColor;

  // Black at 54 %.
  static constexpr QColor kDefaultBarrierColor{0, 0, 0, 0x8A};
};

// A dialog that covers the whole navigator: its content fills it, on an
// opaque colour.
struct FullScreenDialogOptions {
  QColor color = Qt::white;
  // A click on the route outside its content closes it with no result.
  bool barrierDismissible = false;
  bool backDismissible = true;
};

// A modal bottom sheet: white, its top corners rounded, a drag handle on top,
// as tall as its content up to a share of the navigator's height, scrolling
// inside beyond that.
struct BottomSheetOptions {
  int topRadius = 24;
  double maxHeightFactor = 9.0 / 16.0;
  bool showDragHandle = true;
  // Dragging the top strip (the handle) down past half the sheet's height
  // closes it with no result.
  bool enableDrag = true;
  bool barrierDismissible = true;
  bool backDismissible = true;
  QColor barrierColor = DialogOptions::kDefaultBarrierColor;
  QColor color = Qt::white;

  // The strip at the top that holds the handle (and takes drags).
  static constexpr int kHandleStripHeight = 28;
  // How long the sheet takes to rise from the bottom edge.
  static constexpr std::chrono::milliseconds kRiseDuration{250};
  static constexpr QSize kHandleSize{32, 4};
};

class Navigator : public QWidget {
  Q_OBJECT

 public:
  // `key` (may be null) finds this navigator while it lives (a later
  // navigator made with the same key takes it over); `time` drives
  // the snack bars' display time and the sheets' rise.
  explicit Navigator(NavigatorKey* key, TimeSource& time, QWidget* parent = nullptr);
  ~Navigator() override;

  // Pushes `page` as a page route (the navigator takes it).
  PendingResult<QVariant> push(QWidget* page, PageOptions options = {});
  // Pushes `page` and removes every route below it, which settle with no result.
  PendingResult<QVariant> pushAndRemoveAll(QWidget* page, PageOptions options = {});
  // Puts `page` in the place of the current route, which settles with no
  // result; the depth stays the same (a plain push on an empty stack).
  PendingResult<QVariant> pushReplacement(QWidget* page, PageOptions options = {});
  // Shows `dialog` modally over the current route.
  PendingResult<QVariant> showDialog(QWidget* dialog, DialogOptions options = {});
  // Pushes `page` as a full-screen dialog over the current route.
  PendingResult<QVariant> showFullScreenDialog(QWidget* page, FullScreenDialogOptions options = {});
  // Shows `content` in a modal bottom sheet; the content closes it with a
  // result through removeRoute(Route::of(content), result).
  PendingResult<QVariant> showModalBottomSheet(QWidget* content, BottomSheetOptions options = {});

  // True when the top route can go (another route lies below it).
  bool canPop() const { return _routes.size() > 1; }
  // Pops the top route with `result` when it can; answers whether it did.
  bool pop(QVariant result = {});
  // The request of the back action (Escape, a back arrow): pops the top route
  // if it can and the route allows the back action. A route that refuses is
  // told (its back handler runs), even the first one.
  bool maybePop();
  // Pops every route above the first one, with no result.
  void popUntilFirst();
  // Pops every route above `route`, each with no result; nothing when `route`
  // is not on this stack.
  void popUntil(const Route* route);
  // The top-most route pushed with `name`, or null (also for "").
  Route* routeNamed(const QString& name) const;
  // Removes `route` with `result`: popped when it is the top route, else taken
  // out while the routes above it stay. False when it is not on this stack.
  bool removeRoute(Route* route, QVariant result = {});

  Route* currentRoute() const { return _routes.empty() ? nullptr : _routes.back(); }
  const std::vector<Route*>& routes() const { return _routes; }
  int depth() const { return static_cast<int>(_routes.size()); }
  SnackHost* snackHost() const { return _snacks; }
  // What the snack bars' display time and the sheets' rise run on.
  TimeSource& time() const { return _time; }

  // Lays `entry` (the navigator takes it; it places itself in the navigator's
  // coordinates) above `route` (the current route when null) and below every
  // route pushed later. It is shown while that route is, takes presses only
  // on its own area, and goes with its route. Delete it to take it away.
  void insertOverlay(QWidget* entry, Route* route = nullptr);

  // The navigator that holds `context`, or null.
  static Navigator* of(const QWidget* context);

 signals:
  // The stack changed (push, pop, removal).
  void routesChanged();
  // A pointer press anywhere on the navigator, at `position` in its
  // coordinates, seen before its target gets it; the press still goes on.
  void pointerPressed(QPoint position);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PendingResult<QVariant> add(Route* route);
  void take(Route* route, const QVariant& result);
  void arrange();
  void fadeIn(Route* route);
  // The route's picture leaves: at once, or fading out when it has a fade time.
  void dismiss(Route* route);

  struct OverlayEntry {
    QPointer<QWidget> widget;
    Route* route;
  };

  NavigatorKey* _key;
  TimeSource& _time;
  std::vector<Route*> _routes;
  // Routes off the stack whose picture still fades out, above the stack.
  std::vector<QPointer<Route>> _leaving;
  std::vector<OverlayEntry> _overlay;
  SnackHost* _snacks;
  // The last press seen until its release: a press that travels up to
  // parent widgets passes the application's filter once per widget.
  struct {
    bool open = false;
    quint64 timestamp = 0;
    QPointF globalPosition;
  } _lastPress;
};

// The application's navigator for code that has no widget to start from (the
// deep links, the desktop shell, the start-up): the navigator made with the
// key, while it lives. The key outlives its navigator.
class NavigatorKey : public NavigatorPresence {
 public:
  Navigator* currentState() const { return _navigator; }
  // The navigator's widget: where texts and the snack host are found.
  QWidget* currentContext() const { return _navigator; }
  bool hasCurrentState() const override { return _navigator != nullptr; }

 private:
  friend class Navigator;
  QPointer<Navigator> _navigator;
};

// Whether `context` is still shown: it exists and, when it lies in a route,
// that route is still on its navigator's stack. Flows check it after each wait.
bool isMounted(const QWidget* context);

}  // namespace ostrel::ui
