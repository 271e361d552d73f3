// When the application may ask for a store review: counts of good protected
// periods in the preferences, and the rules that make a request fitting. The
// request itself is switched off in this build (tests switch it on).
#pragma once

#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/time_source.h"
#include "ui/messages/store_review.h"

namespace ostrel::ui {

class ReviewPrompt {
 public:
  // The automatic store-review request is off in this build.
  static constexpr bool kAutomaticRequestEnabled = false;

  // The application's version label ("" when unknown).
  using VersionLabel = std::function<QString()>;

  explicit ReviewPrompt(TimeSource& time = TimeSource::system(), VersionLabel versionLabel = defaultVersionLabel(),
                        StoreReview& review = StoreReview::none());
  static ReviewPrompt& shared();
  static VersionLabel defaultVersionLabel();

  // Notes a connection issue now ("reviewLastIssueAt").
  QCoro::Task<void> noteIssue();
  // Records a connected period of `seconds` that began at `connectedAt` and
  // answers whether a review may be requested now; below 1 s records nothing.
  QCoro::Task<bool> completeSession(qint64 seconds, WallClock::time_point connectedAt);
  // Requests the store review when the store can show it, counting the
  // request in the preferences; returns at once while switched off.
  QCoro::Task<void> requestAutomatic();

  // Tests: the automatic request on or off whatever the build's switch says.
  void setAutomaticRequestEnabled(bool on) { _automaticRequest = on; }

 private:
  TimeSource& _time;
  VersionLabel _versionLabel;
  StoreReview& _review;
  bool _automaticRequest = kAutomaticRequestEnabled;
};

}  // namespace ostrel::ui
