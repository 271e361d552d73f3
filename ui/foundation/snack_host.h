// The navigator's one snack bar: a floating plain notice at the bottom of
// the navigator, with at most one action at its end. A new notice replaces
// the shown one; each goes after its display time (unless persistent), when
// its action ran, or when hidden. A notice a screen raised belongs to that
// screen's route: the navigator takes it away when the route closes or
// another page covers it. Its look comes from the application's style
// sheet: the bar is "snackBar", its text "snackBar-text", its action
// "snackBar-action".
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace ostrel::ui {

class TimeSource;
class Timer;

// A button at the end of a snack bar: runs once and hides the snack.
struct SnackAction {
  QString label{};
  std::function<void()> onPressed{};
};

struct SnackOptions {
  static constexpr std::chrono::milliseconds kDefaultDisplayTime{4000};

  std::chrono::milliseconds displayTime = kDefaultDisplayTime;
  // Stays until hidden or replaced; the display time does not count.
  bool persistent = false;
  std::optional<SnackAction> action = std::nullopt;
};

class SnackHost : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultDisplayTime = SnackOptions::kDefaultDisplayTime;
  // Space to the navigator's edges (left and right, bottom).
  static constexpr int kSideMargin = 15;
  static constexpr int kBottomMargin = 10;
  // The bar's least height, and the space inside it left and right.
  static constexpr int kMinHeight = 48;
  static constexpr int kPadding = 16;

  SnackHost(TimeSource& time, QWidget* navigator);
  ~SnackHost() override;

  // Shows `text` as `options` say, replacing any notice shown; with an
  // `owner`, the notice is that route's and goes when it closes or is covered.
  void showSnack(const QString& text, SnackOptions options, QWidget* owner = nullptr);
  // Shows `text` for `displayTime`, replacing any notice shown.
  void showSnack(const QString& text, std::chrono::milliseconds displayTime = kDefaultDisplayTime);
  // Takes the shown notice away at once.
  void hideSnack();
  bool isShowing() const { return !isHidden(); }
  // The notice's text (one paragraph).
  QString text() const;
  // The action's button while the notice has one, else null.
  QPushButton* actionButton() const;
  // The route whose notice is shown; null for a notice of no route, and
  // once that route is deleted (ownedByRoute still tells).
  QWidget* owner() const { return _owner; }
  bool ownedByRoute() const { return _owned; }

  // Keeps its place at the bottom of the navigator (the navigator calls it).
  void place();
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void runAction();
  void layOut();

  QLabel* _text;
  QPushButton* _action;
  std::function<void()> _onAction;
  std::unique_ptr<Timer> _timer;
  QPointer<QWidget> _owner;
  bool _owned = false;
};

}  // namespace ostrel::ui
