// The sign-in screen, where a signed-out user signs in: by phone (the phone
// sign-in screen), by an e-mail code typed into a bottom sheet, or through the
// provider's Telegram bot; with a camera also by scanning another device's
// code. It finishes sign-ins that were interrupted (a Telegram confirmation
// that came while the application was away, an e-mail sign-in whose session
// the backend hands out later) and opens the link-claim screen for a
// device-link link that arrives while the user is signed out. It is the
// application's onboarding route.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/app_routing.h"
#include "ui/foundation/json.h"
#include "ui/signin/link_claim_screen.h"
#include "ui/theme/toon_style.h"

class QBoxLayout;
class QVBoxLayout;

namespace ostrel::ui {

class AppLocalizations;
class FrameScheduler;

// What the screen's flows hold while they run.
struct PetAuthScreenState {
  // A Telegram sign-in or a Telegram recovery runs.
  bool telegramGuard = false;
  // A provisioning recovery, or the e-mail sheet's code verification, runs.
  bool provisioningGuard = false;
  // What QrScanSupport answered.
  bool scannerAvailable = false;
  // A link-claim screen that this screen opened is open.
  bool linkClaimGuard = false;
  // Panel mode only: the last message, shown inside the panel.
  std::optional<QString> panelNotice;
};

// Where the screen's frames come from, and what the screens it opens get;
// tests replace them.
struct PetAuthScreenDeps {
  FrameScheduler* frames = nullptr;  // none: the engine's (AppFrames)
  // The phone sign-in screen's (its frames default to the ones above).
  DesktopPhoneLoginDeps phone = {};
  // The link-claim screen's; "ask first" is this screen's to set.
  LinkClaimScreenOptions linkClaim = {};
};

// How the screen lays itself out in an available size.
struct PetAuthLayout {
  bool wide = false;   // one row: the hero left, the buttons right
  int heroSize = 96;   // the hero's glow, square
  int minHeight = 0;   // the row's or the column's least height
};

class PetAuthScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kButtonsMaxWidth = 420;  // the buttons' column in the wide layout
  static constexpr int kColumnMaxWidth = 520;
  static constexpr int kRowGap = 28;
  static constexpr int kButtonGap = 12;

  explicit PetAuthScreen(const AppLocalizations& texts, PetAuthScreenDeps deps = {}, QWidget* parent = nullptr);
  // With `metrics` the screen draws as the cartoon onboarding's sign-in panel
  // ("toon-signin-panel"), in the cartoon style of the platform's brightness;
  // while `busy` no control acts.
  PetAuthScreen(const AppLocalizations& texts, std::optional<ToonMetrics> metrics, bool busy,
                PetAuthScreenDeps deps = {}, QWidget* parent = nullptr);
  ~PetAuthScreen() override;

  // Wide when W ≥ 600, W > 1.2 × H and H < 560; else one column.
  static PetAuthLayout layoutFor(QSize available);

  const PetAuthScreenState& state() const { return _state; }
  PetAuthLayout currentLayout() const { return _layout; }

  // A plain snack bar on this screen; in panel mode the panel's notice.
  void snack(const QString& text);

  bool panelMode() const { return _metrics.has_value(); }
  // Panel mode: the host's busy flag.
  void setBusy(bool busy);
  bool busy() const { return _busy; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _afterFirstFrame();
  QCoro::Task<void> _askScanner();
  void _lifecycleChanged(bool resumed);

  void _loginWithPhone();
  QCoro::Task<void> _loginEmail();
  QCoro::Task<void> _loginTelegram();
  QCoro::Task<void> _recoverTelegram();
  QCoro::Task<void> _recoverProvisioning();
  QCoro::Task<bool> _handleAuth(QString method, Json payload);
  QCoro::Task<void> _openLinkClaim(QString code, bool askFirst);
  QCoro::Task<void> _loginWithOtherDevice();

  // Lays the hero and the buttons out anew for the current layout.
  void _rebuild();
  // The page's margins and the frame's least height for the current size.
  void _placeFrame();
  QWidget* _buildHero(int size, QWidget* parent);
  QWidget* _buildButtons(QWidget* parent);
  // Panel mode: the column of cartoon controls, made again on each change.
  void _buildPanel();
  // Panel mode: every action first clears the notice; while busy none runs.
  std::function<void()> _panelAction(std::function<void()> action);
  void _openLegal(const QString& which);

  const AppLocalizations& _texts;
  std::optional<ToonMetrics> _metrics;
  ToonPalette _palette;
  bool _busy = false;
  PetAuthScreenDeps _deps;
  FrameScheduler& _frames;
  PetAuthScreenState _state;
  PetAuthLayout _layout;

  QWidget* _page = nullptr;
  QBoxLayout* _pageLayout = nullptr;
  QVBoxLayout* _panel = nullptr;
  QWidget* _frame = nullptr;  // "pet-auth-row" or "pet-auth-column"

  // The screen whose opener linkClaimOpener holds.
  static inline QPointer<PetAuthScreen> _openerOwner;
};

}  // namespace ostrel::ui
