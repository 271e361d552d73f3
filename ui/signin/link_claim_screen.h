// Signs this device in with a device-link code that a signed-in device shows:
// claims the code, asks the user to allow this device on the other one, waits
// for the answer and, once allowed, completes the sign-in and opens the home
// page. The claim and its outcomes are LinkClaimController's; this screen owns
// one, forwards the application's lifecycle to it and draws its phase.
//
// A code that came by link is claimed only once the user confirms it here: a
// link from someone else would otherwise sign this device in to their account
// as soon as they allow it on their side.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/account/link_claim_controller.h"
#include "ui/foundation/app_routing.h"
#include "ui/signin/desktop_phone_login_screen.h"

class QLabel;
class QVBoxLayout;

namespace ostrel::ui {

class AppLocalizations;
class PageScroll;
class Spinner;

struct LinkClaimScreenOptions {
  // Ask the user before the code is claimed (a code that came by link).
  bool askFirst = false;
  // Where the controller's timer comes from; none: the system's.
  TimeSource* time = nullptr;
  // The controller's backend operations; none: ApiClient's.
  std::function<QCoro::Task<LinkClaimStatus>(QString code)> claim = {};
  std::function<QCoro::Task<LinkPoll>(QString code)> poll = {};
};

class LinkClaimScreen : public QWidget, public SnackMixin<LinkClaimScreen> {
  Q_OBJECT

 public:
  static constexpr int kPictureHeight = 150;
  static constexpr int kButtonHeight = 52;

  LinkClaimScreen(const AppLocalizations& texts, QString code, SignInCompletion complete,
                  LinkClaimScreenOptions options = {}, QWidget* parent = nullptr);
  ~LinkClaimScreen() override;

  // The screen in its page wrapper, as routes show it.
  static QWidget* wrapped(const AppLocalizations& texts, QString code, SignInCompletion complete,
                          LinkClaimScreenOptions options = {});

  LinkClaimController& controller() const { return *_c; }
  // Still waiting for the user's confirmation of a code that came by link.
  bool asking() const { return _asking; }
  bool scannerAvailable() const { return _scannerAvailable; }

 private:
  QCoro::Task<bool> _onApproved(Json payload);
  void _confirm();
  void _controllerChanged();
  QCoro::Task<void> _askScanner();
  QCoro::Task<void> _scanAgain();
  void _back();
  void _rebuild();

  const AppLocalizations& _texts;
  SignInCompletion _complete;
  std::unique_ptr<LinkClaimController> _c;
  bool _asking;
  bool _doneRan = false;
  bool _scannerAvailable = false;

  PageScroll* _scroll;
  QWidget* _content;
  QVBoxLayout* _column;
  QVBoxLayout* _buttons;
};

// A signed-in device scans a pairing code: a device-link code only gets the
// notice that it is for the new device; a TV or computer code opens its
// approval and waits until that closes.
QCoro::Task<void> scanPairingCodeSignedIn(QWidget* context);

}  // namespace ostrel::ui
