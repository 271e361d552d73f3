/*
 * Runs the platform's referrer capture at most once per process and shares its result. The first
 * captureOnce stores one pending result, and every later caller awaits that same result until
 * _reset clears it.
 */
#include "ui/telemetry/install_referrer.h"

#include "ui/foundation/debug_log.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {
namespace {

using Outcome = std::optional<InstallReferrerOutcome>;

std::optional<PendingResult<Outcome>>& capture() {
  static std::optional<PendingResult<Outcome>> pending;
  return pending;
}

QCoro::Task<Outcome> captureIgnoringFailure() {
  // A throwing capture is logged and answered as none, so the shared result never fails.
  try {
    auto run = InstallReferrerCapture::_capture();
    co_return co_await run;
  } catch (...) {
    debugLog("install referrer", "capture failed: " + errorText(std::current_exception()));
  }
  co_return std::nullopt;
}

}  // namespace

Json InstallReferrerOutcome::analyticsProperties() const {
  Json properties = Json::object();
  properties["found"] = detail.has_value();
  if (detail) properties["src"] = detail->source.toStdString();
  return properties;
}

QCoro::Task<std::optional<InstallReferrerOutcome>> InstallReferrerCapture::captureOnce() {
  if (!capture()) capture() = PendingResult<Outcome>::fromTask(captureIgnoringFailure());
  auto wait = capture()->result();
  co_return co_await wait;
}

void InstallReferrerCapture::_reset() { capture().reset(); }

}  // namespace ostrel::ui
