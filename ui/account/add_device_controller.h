// The signed-in end of a device link: creates a link code, counts its
// lifetime down, polls who claimed it, renews it by itself when it lapses (at
// most three times since the last user action or denial) and sends the user's
// allow or deny. The add-device screen rebuilds from its fields on `changed`.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"
#include "ui/records/pairing_results.h"

namespace ostrel::ui {

enum class AddDevicePhase { creating, showing, claimed, answering, approved, expired, error };
enum class AddDeviceError { noAccount, rateLimited, network };

class AddDeviceController : public Observable {
 public:
  // The backend operations and the token source; tests replace them.
  std::function<QCoro::Task<LinkCreateResult>(QString token)> create;
  std::function<QCoro::Task<LinkStatusResult>(QString token, QString code)> status;
  std::function<QCoro::Task<LinkApproveResult>(QString token, QString code, bool allow)> approve;
  std::function<QString()> token;

  std::chrono::milliseconds pollInterval = std::chrono::seconds(2);
  int maxAutoRenewals = 3;

  // Timers come from `time`, which must outlive this object.
  explicit AddDeviceController(TimeSource& time = TimeSource::system(), QObject* parent = nullptr);
  ~AddDeviceController() override;

  // Creates the first code.
  QCoro::Task<void> start();
  // A fresh code at the user's request; the renewal count and the declined
  // note start over.
  QCoro::Task<void> renew();
  // Answer the claim; only in phase `claimed`.
  QCoro::Task<void> allow();
  QCoro::Task<void> deny();
  // The application went to the background: no polling, the countdown goes on.
  void pause();
  // Back in front: polls at once when a code is shown.
  void resume();
  // The screen closed: later replies change nothing, nobody is told anything.
  void dispose();

  AddDevicePhase phase() const { return _phase; }
  std::optional<AddDeviceError> error() const { return _error; }
  const QString& code() const { return _code; }
  const QString& url() const { return _url; }  // shown as QR code
  const QString& deviceName() const { return _deviceName; }
  int secondsLeft() const { return _secondsLeft; }
  // The previous code was denied; the screen notes it beside the new one.
  bool declined() const { return _declined; }

 private:
  QCoro::Task<void> _newCode();
  void _fail(AddDeviceError error);
  void _succeed();
  void _set(AddDevicePhase phase);
  void _notify();
  void _startTicking();
  void _onTick();
  void _onExpired();
  void _startPolling();
  QCoro::Task<void> _pollOnce();
  QCoro::Task<void> _answer(bool allow);
  void _stopTimers();
  // The token source's answer; "" when it fails.
  QString _currentToken() const;

  AddDevicePhase _phase = AddDevicePhase::creating;
  std::optional<AddDeviceError> _error;
  QString _code;
  QString _url;
  QString _deviceName;
  int _secondsLeft = 0;
  bool _declined = false;
  int _autoRenewals = 0;
  bool _paused = false;
  bool _disposed = false;
  bool _polling = false;  // a status request is in flight
  int _generation = 0;    // raised by every new code and by dispose
  std::unique_ptr<Timer> _tickTimer;
  std::unique_ptr<Timer> _pollTimer;
};

}  // namespace ostrel::ui
