// Test support: an analytics sink that keeps every event in order. Attach it
// with Analytics::attachTestSink and detach it (nullptr) at the end.
#pragma once

#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

#include "ui/telemetry/analytics.h"

namespace ostrel::ui::testing {

class RecordingSink : public AnalyticsSink {
 public:
  std::vector<std::pair<QString, Json>> events;
  std::vector<std::optional<QString>> userIds;

  void logEvent(const QString& name, const Json& properties) override { events.emplace_back(name, properties); }
  void setUserId(const std::optional<QString>& userId) override { userIds.push_back(userId); }
  void setUserProperty(const QString&, const QString&) override {}

  // The properties of the latest event `name`; a test failure when none came.
  const Json& last(const QString& name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    static const Json none;
    ADD_FAILURE() << "no event " << name.toStdString();
    return none;
  }
};

}  // namespace ostrel::ui::testing
