/*
 * Parses the rollout document of a client-flags answer and holds the process-wide rollout object.
 * fromResponse checks each required field in turn and returns none at the first value that is
 * missing, of the wrong type or out of range, so a config is built only from a complete version 1
 * document. The other steps run nothing. prefetch does nothing, onAnswer parses and discards, and
 * bootstrap only sets the flag. logExposure and syncBackend each run an empty step through
 * _guarded, which logs a thrown failure instead of passing it on.
 */
#include "ui/ui_v3/ui_rollout.h"

#include <QRegularExpression>
#include <limits>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {
namespace {

// The whole population in basis points, so each share must lie in 0..10000.
constexpr qint64 kAllBasisPoints = 10000;

// Returns none when `key` is absent, fractional, negative or not a number, or is an unsigned value
// above qint64's maximum.
std::optional<qint64> nonNegativeInteger(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // Unsigned values are compared with qint64's maximum before the cast, which would otherwise turn
  // 18446744073709551615 negative.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(value);
  }
  if (it->is_number_integer() && it->get<qint64>() >= 0) return it->get<qint64>();
  return std::nullopt;
}

bool isExperimentId(const QString& id) {
  // The pattern is anchored and compiled once, and the whole id must match it. The id is 3 to 36
  // characters, starting with a lowercase letter or digit and followed by those or underscores.
  // "ab", "_abc", "Abc" and "abc" with a trailing line break all fail.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern("[a-z0-9][a-z0-9_]{2,35}"));
  return pattern.match(id).hasMatch();
}

}  // namespace

std::optional<UiRolloutConfig> UiRolloutConfig::fromResponse(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto it = answer.find("ui_rollout");
  if (it == answer.end() || !it->is_object()) return std::nullopt;
  const Json& doc = *it;

  const auto version = doc.find("version");
  // The value is compared as a double, so 1.0 passes and the text "1" does not.
  if (version == doc.end() || !version->is_number() || version->get<double>() != 1) return std::nullopt;
  const auto enabled = doc.find("enabled");
  if (enabled == doc.end() || !enabled->is_boolean()) return std::nullopt;
  const auto experiment = doc.find("experiment_id");
  if (experiment == doc.end() || !experiment->is_string()) return std::nullopt;
  const QString experimentId = QString::fromStdString(experiment->get<std::string>());
  if (!isExperimentId(experimentId)) return std::nullopt;
  const auto platforms = doc.find("platforms");
  // The list only has to be an array here, because non-string entries are skipped when it is
  // copied.
  if (platforms == doc.end() || !platforms->is_array()) return std::nullopt;
  const auto minBuild = nonNegativeInteger(doc, "min_build");
  const auto newToon = nonNegativeInteger(doc, "new_v3_toon_bp");
  const auto newV3 = nonNegativeInteger(doc, "new_v3_bp");
  const auto existing = nonNegativeInteger(doc, "existing_v3_bp");
  if (!minBuild || !newToon || !newV3 || !existing) return std::nullopt;
  // Each share is at most the whole, so the sum cannot overflow once checked.
  if (*newToon > kAllBasisPoints || *newV3 > kAllBasisPoints || *newToon + *newV3 > kAllBasisPoints) {
    return std::nullopt;
  }
  // The existing share is bounded on its own and is not added to the other two.
  if (*existing > kAllBasisPoints) return std::nullopt;

  UiRolloutConfig config;
  config.enabled = enabled->get<bool>();
  config.experimentId = experimentId;
  // Non-string entries are dropped silently, so ["windows", 3, "android"] keeps windows and
  // android.
  for (const Json& platform : *platforms) {
    if (platform.is_string()) config.platforms.append(QString::fromStdString(platform.get<std::string>()));
  }
  config.minBuild = *minBuild;
  config.newV3ToonBp = *newToon;
  config.newV3Bp = *newV3;
  config.existingV3Bp = *existing;
  return config;
}

UiRollout::UiRollout() : clock(&TimeSource::system()) {}

// Function-local static, so it is created on first use and shared for the rest of the process.
UiRollout& UiRollout::shared() {
  static UiRollout instance;
  return instance;
}

QCoro::Task<void> UiRollout::prefetch() { co_return; }

QCoro::Task<void> UiRollout::bootstrap() {
  _bootstrapped = true;
  co_return;
}

QCoro::Task<void> UiRollout::logExposure() {
  auto step = _guarded(QStringLiteral("log exposure"), []() -> QCoro::Task<void> { co_return; });
  co_await step;
}

QCoro::Task<void> UiRollout::syncBackend() {
  auto step = _guarded(QStringLiteral("sync backend"), []() -> QCoro::Task<void> { co_return; });
  co_await step;
}

void UiRollout::onAnswer(const Json& answer) { (void)UiRolloutConfig::fromResponse(answer); }

// The step is created and awaited inside the try, so a throw from either is caught and logged
// under `name` and the returned task completes normally.
QCoro::Task<void> UiRollout::_guarded(QString name, std::function<QCoro::Task<void>()> step) {
  try {
    auto run = step();
    co_await run;
  } catch (...) {
    debugLog("ui rollout", name + " failed: " + errorText(std::current_exception()));
  }
}

}  // namespace ostrel::ui
