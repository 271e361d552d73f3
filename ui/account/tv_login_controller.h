// The sign-in of a device that is not signed in through a short-lived code
// shown as a QR code: fetches a code, polls it every 2 s until a signed-in
// phone approves it, hands the approved payload to `onApproved`, replaces the
// code shortly before it runs out and backs off while the backend cannot be
// reached. It draws nothing: its screen rebuilds from `phase` on `changed`,
// which fires each time a phase is set, even the same one again.
//
// Ages and the replacement moment are measured on the time source's
// monotonic reading, so a change of the wall clock neither replaces a code
// early nor keeps one for hours.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"
#include "ui/records/api_auth_results.h"

namespace ostrel::ui {

enum class TvLoginPhase {
  loading,    // a code is being fetched and none is shown
  waiting,    // a code is shown and polled
  signingIn,  // the code was approved; onApproved runs
  done,       // onApproved succeeded
  expired,    // the automatic replacements are used up; no code until refresh
  offline,    // the last fetch or poll failed; a retry is scheduled
};

class TvLoginController : public Observable {
 public:
  // Asks the backend for a new code: its JSON answer, the code under "nonce".
  using StartOperation = std::function<QCoro::Task<Json>()>;
  // One poll of a code's status.
  using PollOperation = std::function<QCoro::Task<TvLoginPoll>(QString nonce)>;
  // Completes the sign-in with the approved payload; true when the device is
  // now signed in (false or a failure brings a new code).
  using ApprovedCallback = std::function<QCoro::Task<bool>(Json payload)>;

  // The constructor's named arguments.
  struct Options {
    // None: authStart of ApiClient for a TV (client "tv").
    StartOperation start = {};
    // Automatic replacements allowed since the last start, resume or refresh;
    // none: unlimited.
    std::optional<int> maxAutoIssues = std::nullopt;
    // Where the clock and the timer come from; must outlive the controller.
    TimeSource* time = &TimeSource::system();
  };

  // The `start` operation (the method start() begins the controller).
  StartOperation startRequest;
  PollOperation poll;
  const ApprovedCallback onApproved;
  std::chrono::milliseconds pollInterval = std::chrono::seconds(2);
  std::chrono::milliseconds codeLifetime = std::chrono::seconds(600);
  std::chrono::milliseconds backoffCap = std::chrono::seconds(30);
  std::chrono::milliseconds replacementMargin = std::chrono::seconds(30);
  const std::optional<int> maxAutoIssues;

  explicit TvLoginController(ApprovedCallback onApproved, QObject* parent = nullptr);
  TvLoginController(ApprovedCallback onApproved, Options options, QObject* parent = nullptr);
  ~TvLoginController() override;

  // Begins: fetches a code. Ignored after dispose.
  void start();
  // The user asks for a new code; ignored while signing in and when done.
  void refresh();
  // Stops polling while the screen is in the background; a running sign-in
  // callback goes on.
  void pause();
  void resume();
  // Ends for good: later answers change nothing and nobody is told anything.
  void dispose();

  TvLoginPhase phase() const { return _phase; }
  const std::optional<QString>& nonce() const { return _nonce; }
  // The text of the QR code: "https://<web host>/tv?n=<nonce>"; none without a code.
  std::optional<QString> qrUrl() const;
  // When the current code will be replaced, on the monotonic reading of the
  // time source; none without a code.
  std::optional<SteadyClock::time_point> refreshAt() const;
  // Consecutive failed fetches and polls; codes received so far.
  int failures() const { return _failures; }
  int issuedCount() const { return _issuedCount; }
  TimeSource& clock() const { return _clock; }

 private:
  void _set(TvLoginPhase phase);
  void _schedule(std::chrono::milliseconds delay);
  QCoro::Task<void> _issue();
  QCoro::Task<void> _tick();
  void _autoIssue();
  bool _nearExpiry() const;
  std::chrono::milliseconds _backoff() const;

  TimeSource& _clock;
  TvLoginPhase _phase = TvLoginPhase::loading;
  std::optional<QString> _nonce;
  std::optional<SteadyClock::time_point> _issuedAt;
  std::unique_ptr<Timer> _timer;
  int _failures = 0;
  int _generation = 0;  // an answer counts only while this is unchanged since its request
  bool _paused = false;
  bool _disposed = false;
  int _autoIssues = 0;
  int _issuedCount = 0;
};

}  // namespace ostrel::ui
