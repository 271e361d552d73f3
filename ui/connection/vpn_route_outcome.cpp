/*
 * Reports how candidates of one answer fared. A bundle maps a link to its position and hands the
 * ordinal, context id, success and token to a reporter. The API reporter starts a coroutine that
 * posts the report, swallows any failure and keeps a count of reports still in flight.
 */
#include "ui/connection/vpn_route_outcome.h"

#include <qcoro/qcorotask.h>

#include "ui/api/api_client.h"

namespace ostrel::ui {
namespace {

// running is the reporter's counter. It is raised before the post and lowered after it ends,
// whether the post succeeded or threw.
QCoro::Task<void> reportIgnoringFailure(QString token, int ordinal, QString contextId, bool success, int& running) {
  ++running;
  try {
    auto post = ApiClient::reportRouteOutcome(token, ordinal, contextId, success);
    co_await post;
  } catch (...) {
    // A lost report changes nothing for the connection.
  }
  --running;
}

}  // namespace

void ApiVpnRouteOutcomeReporter::report(int ordinal, QString contextId, bool success, QString token) {
  // Runs on by itself; nobody waits for it.
  reportIgnoringFailure(std::move(token), ordinal, std::move(contextId), success, _running);
}

ApiVpnRouteOutcomeReporter& ApiVpnRouteOutcomeReporter::shared() {
  static ApiVpnRouteOutcomeReporter reporter;
  return reporter;
}

std::optional<VpnRouteCandidateBundle> VpnRouteCandidateBundle::fromSnapshot(const VpnSubscriptionSnapshot& snapshot,
                                                                             VpnRouteOutcomeReporter& reporter) {
  // An absent id and an empty one both give no bundle.
  if (!snapshot.routeDiagnosticContextId || snapshot.routeDiagnosticContextId->isEmpty()) return std::nullopt;
  return VpnRouteCandidateBundle(*snapshot.routeDiagnosticContextId, snapshot.configs, reporter);
}

std::optional<int> VpnRouteCandidateBundle::ordinalOf(const QString& link) const {
  const qsizetype index = _candidateLinks.indexOf(link);
  // Example: with five links, the fifth sits at index 4, above kMaxOrdinal, and gets no ordinal; a
  // link not listed gives -1.
  if (index < 0 || index > kMaxOrdinal) return std::nullopt;
  return static_cast<int>(index);
}

void VpnRouteCandidateBundle::reportOutcome(const QString& link, bool success, const QString& token) const {
  const std::optional<int> ordinal = ordinalOf(link);
  if (!ordinal || token.isEmpty()) return;
  _reporter->report(*ordinal, _contextId, success, token);
}

}  // namespace ostrel::ui
