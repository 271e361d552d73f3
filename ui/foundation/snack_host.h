// The navigator's one snack bar: a floating plain notice at the bottom of
// the navigator. A new notice replaces the shown one; each goes after its
// display time or when hidden. Its look comes from the application's style
// sheet (object name "snackBar").
#pragma once

#include <QLabel>
#include <QString>
#include <chrono>
#include <memory>

namespace ostrel::ui {

class TimeSource;
class Timer;

class SnackHost : public QLabel {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDefaultDisplayTime{4000};
  // Space to the navigator's edges (left and right, bottom).
  static constexpr int kSideMargin = 15;
  static constexpr int kBottomMargin = 10;

  SnackHost(TimeSource& time, QWidget* navigator);
  ~SnackHost() override;

  // Shows `text` for `displayTime`, replacing any notice shown.
  void showSnack(const QString& text, std::chrono::milliseconds displayTime = kDefaultDisplayTime);
  // Takes the shown notice away at once.
  void hideSnack();
  bool isShowing() const { return !isHidden(); }

  // Keeps its place at the bottom of the navigator (the navigator calls it).
  void place();

 private:
  std::unique_ptr<Timer> _timer;
};

}  // namespace ostrel::ui
