// Reports of how the candidates of one bundle answer fared, so the backend can
// rank its routes. A report is started and never waited for; no failure of it
// reaches the connection.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "ui/connection/vpn_config_source.h"

namespace ostrel::ui {

class VpnRouteOutcomeReporter {
 public:
  virtual ~VpnRouteOutcomeReporter() = default;
  // Starts one report and returns at once; failures are ignored.
  virtual void report(int ordinal, QString contextId, bool success, QString token) = 0;
};

// Reports through the API client, which posts only valid reports.
class ApiVpnRouteOutcomeReporter final : public VpnRouteOutcomeReporter {
 public:
  void report(int ordinal, QString contextId, bool success, QString token) override;

  // Reports started and not yet ended (posted, or given up on).
  int running() const { return _running; }

  // The one instance.
  static ApiVpnRouteOutcomeReporter& shared();

 private:
  int _running = 0;
};

// The candidates of one answer under its route diagnostic context id.
class VpnRouteCandidateBundle {
 public:
  // Only the first four candidates are ranked by the backend.
  static constexpr int kMaxOrdinal = 3;

  // None unless the answer carries a non-empty route diagnostic context id.
  static std::optional<VpnRouteCandidateBundle> fromSnapshot(
      const VpnSubscriptionSnapshot& snapshot,
      VpnRouteOutcomeReporter& reporter = ApiVpnRouteOutcomeReporter::shared());

  VpnRouteCandidateBundle(QString contextId, QStringList candidateLinks,
                          VpnRouteOutcomeReporter& reporter = ApiVpnRouteOutcomeReporter::shared())
      : _contextId(std::move(contextId)), _candidateLinks(std::move(candidateLinks)), _reporter(&reporter) {}

  // The link's first position among the candidates when it is 0 … 3.
  std::optional<int> ordinalOf(const QString& link) const;
  // Starts a report for a ranked link; nothing without one or without a token.
  void reportOutcome(const QString& link, bool success, const QString& token) const;

  const QString& contextId() const { return _contextId; }
  const QStringList& candidateLinks() const { return _candidateLinks; }

 private:
  QString _contextId;
  QStringList _candidateLinks;
  VpnRouteOutcomeReporter* _reporter;
};

}  // namespace ostrel::ui
