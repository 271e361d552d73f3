// The desktop's sign-in by phone: a QR code of a short-lived sign-in code and
// its six-digit check code; a phone that is signed in scans it and approves,
// and the desktop signs itself in. The code's life is the QR sign-in
// controller's (TvLoginController); this screen owns one, draws its phase and
// offers a new code. It keeps polling while the application is in the
// background.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/account/tv_login_controller.h"
#include "ui/foundation/json.h"
#include "ui/foundation/navigator.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace ostrel::ui {

class AppLocalizations;
class FrameScheduler;
class PageScroll;
class QrCodeView;
class Spinner;
class SpinnerStatus;

// Completes a sign-in: completeAuthSession's shape (method, payload).
using SignInCompletion = std::function<QCoro::Task<bool>(QString method, std::optional<Json> payload)>;
// Runs once when the sign-in has completed, with the screen as context.
using SignInDoneAction = std::function<void(QWidget* context)>;

// Where the screen's time, frames and backend come from; tests replace them.
struct DesktopPhoneLoginDeps {
  TimeSource* time = nullptr;        // none: the system's
  FrameScheduler* frames = nullptr;  // none: the engine's (AppFrames)
  // None: authStart of ApiClient with the client name "windows".
  TvLoginController::StartOperation start = {};
  // None: pollTvLogin of ApiClient.
  TvLoginController::PollOperation poll = {};
};

class DesktopPhoneLoginScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kQrSize = 200;
  static constexpr int kCardPadding = 14;
  static constexpr int kCardRadius = 18;
  static constexpr qreal kOfflineOpacity = 0.35;
  static constexpr int kMaxAutoIssues = 3;

  DesktopPhoneLoginScreen(const AppLocalizations& texts, SignInCompletion complete, SignInDoneAction done,
                          DesktopPhoneLoginDeps deps = {}, QWidget* parent = nullptr);
  ~DesktopPhoneLoginScreen() override;

  // The page route's options: the back action is refused while busy.
  PageOptions pageOptions();

  // While the code was approved and the sign-in runs or has completed.
  bool busy() const;
  TvLoginController& controller() const { return *_c; }

  // "m:ss" for the time left, seconds rounded up, never below 0:00.
  static QString countdownText(std::chrono::milliseconds left);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<bool> _onApproved(Json payload);
  void _controllerChanged();
  // Brings every part in line with the controller.
  void _rebuild();
  // The countdown to the next code, which alone changes while waiting.
  void _showCountdown();
  QWidget* _buildCard(QWidget* parent);
  QWidget* _buildSteps(QWidget* parent);

  const AppLocalizations& _texts;
  SignInCompletion _complete;
  SignInDoneAction _done;
  TimeSource& _time;
  FrameScheduler& _frames;
  std::unique_ptr<TvLoginController> _c;
  std::unique_ptr<Timer> _redrawTimer;
  bool _doneRan = false;

  PageScroll* _scroll;
  QWidget* _qrArea;
  QPushButton* _expiredNewCode;
  Spinner* _qrSpinner;
  QPointer<QrCodeView> _qr;
  QLabel* _checkCode;
  SpinnerStatus* _status;
  QLabel* _countdown;
  QPushButton* _newCode;
  QPushButton* _otherWays;
};

}  // namespace ostrel::ui
