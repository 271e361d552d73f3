// The backend's switches of the utility tools (speed test, IP check, password
// check, QR check) and their master switch, kept in the preferences and
// refreshed from the backend's feature flags. Only ever the five known keys,
// only ever booleans; a switch once known is never removed.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/pending_result.h"

namespace ostrel::ui {

enum class UtilityTool { speedTest, ipCheck, passwordCheck, qrCheck };

// The tool's switch key ("ios_tool_speed_test" …).
QString switchKey(UtilityTool tool);
inline constexpr char kToolsMasterKey[] = "ios_tools_enabled";

// Listeners (`changed`) are told once after a change of at least one switch.
class ToolFeatureFlags : public Observable {
  Q_OBJECT

 public:
  // The backend's feature flags for the current session (none without one).
  using FetchOperation = std::function<QCoro::Task<std::optional<Json>>()>;

  // The fetch reads the current session's token and asks fetchFeatureFlags
  // with it, unless one is given.
  explicit ToolFeatureFlags(FetchOperation fetch = {}, QObject* parent = nullptr);

  // The one set of the process, made at first use.
  static ToolFeatureFlags& instance();
  // Tests: drops the instance, so that the next use makes a fresh one.
  static void resetInstanceForTests();

  // Loads the stored switches once; later calls join that run.
  QCoro::Task<void> initialize();
  // Brings the switches up to date from the backend; callers meanwhile join
  // the running refresh. Never fails.
  QCoro::Task<void> refresh();

  // "ios_tools_enabled"; true when absent.
  bool enabled() const;
  // False when not enabled, else the tool's switch, true when absent.
  bool allows(UtilityTool tool) const;
  const std::map<QString, bool>& switches() const { return _switches; }

  QCoro::Task<void> _load();
  // Takes the five keys' booleans of `value` (a JSON object; anything else is
  // ignored), then tells the listeners once when one changed.
  void _accept(const Json& value);
  QCoro::Task<void> _refresh();

 private:
  FetchOperation _fetch;
  std::map<QString, bool> _switches;
  std::optional<PendingResult<void>> _initialization;
  std::optional<PendingResult<void>> _refreshing;
};

}  // namespace ostrel::ui
