// The new device's end of a device link: claims another device's code with
// this device's claim secret, polls until the approver answers (at most
// `giveUpAfter`), and hands the sign-in payload of an approval to the screen's
// completion callback. The link-claim screen rebuilds from `phase` on `changed`.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"
#include "ui/records/pairing_results.h"

namespace ostrel::ui {

enum class LinkClaimPhase {
  claiming,
  waiting,
  signingIn,
  done,
  failed,
  denied,
  expired,
  takenByOther,
  sameDevice,
  invalid,
  rateLimited,
  network,
};

class LinkClaimController : public Observable {
 public:
  // Completes the sign-in with the approval's payload; true when it did.
  using ApprovedCallback = std::function<QCoro::Task<bool>(Json payload)>;

  const ApprovedCallback onApproved;
  // The backend operations; tests replace them.
  std::function<QCoro::Task<LinkClaimStatus>(QString code)> claim;
  std::function<QCoro::Task<LinkPoll>(QString code)> poll;

  std::chrono::milliseconds pollInterval = std::chrono::seconds(2);
  std::chrono::milliseconds giveUpAfter = std::chrono::seconds(360);

  // Timers come from `time`, which must outlive this object.
  LinkClaimController(QString code, ApprovedCallback onApproved, TimeSource& time = TimeSource::system(),
                      QObject* parent = nullptr);
  ~LinkClaimController() override;

  // Claims the code.
  QCoro::Task<void> start();
  // Claims another code in place of the current one (a new scan).
  QCoro::Task<void> useCode(QString code);
  // After `failed` polls the same claim again, keeping the poll budget of the
  // claim; in any other phase claims again.
  QCoro::Task<void> retry();
  void pause();
  // Polls at once while waiting for the approver.
  void resume();
  // The screen closed: later replies change nothing, nobody is told anything.
  void dispose();

  LinkClaimPhase phase() const { return _phase; }
  // The code given at construction, and the one claimed now.
  const QString& code() const { return _initialCode; }
  const QString& currentCode() const { return _code; }
  // Poll attempts since the last successful claim.
  int polls() const { return _polls; }

 private:
  QCoro::Task<void> _doClaim();
  QCoro::Task<void> _pollOnce();
  void _startPolling();
  void _set(LinkClaimPhase phase);

  const QString _initialCode;
  QString _code;
  LinkClaimPhase _phase = LinkClaimPhase::claiming;
  bool _disposed = false;
  bool _paused = false;
  bool _polling = false;  // a poll request is in flight
  int _generation = 0;    // raised by every claim and by dispose
  std::unique_ptr<Timer> _pollTimer;
  int _polls = 0;
};

}  // namespace ostrel::ui
