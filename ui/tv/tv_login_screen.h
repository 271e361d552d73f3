// The TV's sign-in: a QR code that a signed-in phone scans to approve the TV,
// kept fresh by a TvLoginController (no limit on its automatic replacements),
// and sign-in by e-mail code. A completed sign-in replaces every route with
// the TV home, so the back key cannot return here. An e-mail sign-in that an
// earlier run left pending is finished at start and on every return to the
// foreground.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/account/tv_login_controller.h"
#include "ui/foundation/json.h"

class QLabel;

namespace ostrel::ui {

class LocalizationScope;
class Spinner;
class TvButton;
enum class AppLifecycleState;

class TvLoginScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLeftWidth = 300;
  static constexpr int kCodeAreaHeight = 274;
  static constexpr int kQrSize = 250;
  static constexpr qreal kOfflineOpacity = 0.35;

  explicit TvLoginScreen(QWidget* parent = nullptr);
  ~TvLoginScreen() override;

  // The screen's controller, made at first use on its navigator's time.
  TvLoginController& controller();

  bool recovering() const { return _recovering; }
  bool wentHome() const { return _wentHome; }
  bool emailOpen() const { return _emailOpen; }

  // Completes the phone's approval as a "tv_qr" sign-in: true when signed in.
  QCoro::Task<bool> _onApproved(Json payload);
  // Finishes a pending e-mail sign-in that an earlier run stored; silent.
  QCoro::Task<void> _recoverProvisioning();
  // Opens the e-mail sign-in on top (not while signing in or done).
  QCoro::Task<void> _loginEmail();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build(LocalizationScope& scope);
  void _onChange();
  void _goHome();
  void _lifecycleChanged(AppLifecycleState state);
  QString _status() const;
  void _rebuild();

  std::unique_ptr<TvLoginController> _c;
  bool _built = false;
  bool _started = false;
  bool _recovering = false;
  bool _wentHome = false;
  bool _emailOpen = false;
  bool _inForeground = true;

  QWidget* _codeArea = nullptr;
  Spinner* _codeSpinner = nullptr;
  QPointer<QWidget> _qr;
  QString _qrShown;
  Spinner* _statusSpinner = nullptr;
  QLabel* _statusText = nullptr;
};

}  // namespace ostrel::ui
