/*
 * Keeps the switches of the five known keys as booleans in a map, filled first from the JSON
 * stored under the tools-flags preference and then from the "flags" object of the backend's
 * answer. initialize runs _load once, and every later caller awaits that same PendingResult.
 * refresh lets concurrent callers share one running _refresh and forgets it once it settles, so
 * the next call fetches again. _refresh awaits initialize before fetching, so stored values cannot
 * land on top of fresher backend ones. _accept is the one place the switches change and listeners
 * are told.
 */
#include "ui/tools/tool_feature_flags.h"

#include <QPointer>
#include <array>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"

namespace ostrel::ui {
namespace {

// The keys in the order they are taken.
const std::array<QString, 5>& acceptedKeys() {
  // The master key first, then one key per tool in enum order; _accept walks exactly these, so no
  // other key of any JSON is ever taken.
  static const std::array<QString, 5> keys{QString::fromLatin1(kToolsMasterKey), switchKey(UtilityTool::speedTest),
                                           switchKey(UtilityTool::ipCheck), switchKey(UtilityTool::passwordCheck),
                                           switchKey(UtilityTool::qrCheck)};
  return keys;
}

// A function-local static, so resetInstanceForTests can drop the instance and instance() builds a
// fresh one on next use.
std::unique_ptr<ToolFeatureFlags>& shared() {
  static std::unique_ptr<ToolFeatureFlags> flags;
  return flags;
}

QCoro::Task<std::optional<Json>> fetchForCurrentSession() {
  // The token is read when the fetch starts, so each refresh asks with whatever session is current
  // at that moment.
  auto fetch = ApiClient::fetchFeatureFlags(Account::token());
  co_return co_await fetch;
}

}  // namespace

QString switchKey(UtilityTool tool) {
  switch (tool) {
    case UtilityTool::speedTest: return QStringLiteral("ios_tool_speed_test");
    case UtilityTool::ipCheck: return QStringLiteral("ios_tool_ip_check");
    case UtilityTool::passwordCheck: return QStringLiteral("ios_tool_password_check");
    case UtilityTool::qrCheck: return QStringLiteral("ios_tool_qr_check");
  }
  // Reached only by a value outside the four enumerators.
  return {};
}

ToolFeatureFlags::ToolFeatureFlags(FetchOperation fetch, QObject* parent)
    : Observable(parent), _fetch(fetch ? std::move(fetch) : FetchOperation(&fetchForCurrentSession)) {}

ToolFeatureFlags& ToolFeatureFlags::instance() {
  if (!shared()) shared() = std::make_unique<ToolFeatureFlags>();
  return *shared();
}

void ToolFeatureFlags::resetInstanceForTests() { shared().reset(); }

QCoro::Task<void> ToolFeatureFlags::initialize() {
  // Only the first call creates the run; later calls, even after it settled, await that same
  // result, so the store is read at most once per object.
  if (!_initialization) _initialization = PendingResult<void>::run([this] { return _load(); });
  auto wait = _initialization->result();
  co_await wait;
}

QCoro::Task<void> ToolFeatureFlags::_load() {
  QPointer<ToolFeatureFlags> self(this);
  try {
    auto open = Preferences::instance();
    std::shared_ptr<Preferences> prefs = co_await open;
    // Stops if the object was destroyed while the preferences were opening, since _accept touches
    // its members.
    if (!self) co_return;
    const std::optional<QString> stored = prefs->getString(prefkeys::name(prefkeys::kIosToolsFlags));
    // An absent key leaves the map as it is; the tests show that unparsable text or a JSON array
    // leaves the switches unchanged too.
    if (stored) _accept(parseJson(stored->toStdString()));
  } catch (...) {
    // An unreadable store or cache leaves the switches as they are.
  }
}

void ToolFeatureFlags::_accept(const Json& value) {
  if (!value.is_object()) return;
  bool changedAny = false;
  for (const QString& key : acceptedKeys()) {
    const auto found = value.find(key.toStdString());
    // Only real booleans count: the text "false" or the number 0 is skipped, so that switch keeps
    // its earlier value, or stays absent and thus on.
    if (found == value.end() || !found->is_boolean()) continue;
    const bool on = found->get<bool>();
    const auto current = _switches.find(key);
    // Example: speed test false arriving while it is already false does not set changedAny, so no
    // signal is emitted for it.
    if (current != _switches.end() && current->second == on) continue;
    _switches[key] = on;
    changedAny = true;
  }
  // However many switches moved, listeners hear once per call.
  if (changedAny) emit changed();
}

QCoro::Task<void> ToolFeatureFlags::refresh() {
  // Held here: a refresh that ends at once has already forgotten itself below.
  std::optional<PendingResult<void>> joined = _refreshing;
  // A new run starts only when none is held; otherwise this caller simply awaits the running one.
  if (!joined) {
    joined = PendingResult<void>::run([this] { return _refresh(); });
    _refreshing = joined;
    // Forgotten once it ends, successfully or not (at once when it already has).
    QPointer<ToolFeatureFlags> self(this);
    // The captured copy identifies this run, so its settling cannot clear a newer run that has
    // since replaced it in _refreshing.
    joined->onSettled([self, running = *joined] {
      if (self && self->_refreshing && *self->_refreshing == running) self->_refreshing.reset();
    });
  }
  auto wait = joined->result();
  try {
    // The empty catch is what makes refresh never fail; a failed fetch just ends this call.
    co_await wait;
  } catch (...) {
  }
}

QCoro::Task<void> ToolFeatureFlags::_refresh() {
  QPointer<ToolFeatureFlags> self(this);
  try {
    auto init = initialize();
    // Stored switches are loaded before the backend's answer is applied, never after it.
    co_await init;
    if (!self) co_return;
    auto fetch = _fetch();
    const std::optional<Json> answer = co_await fetch;
    // No answer or a non-object answer ends the refresh before anything is written.
    if (!self || !answer || !answer->is_object()) co_return;
    const auto flags = answer->find("flags");
    if (flags == answer->end() || !flags->is_object()) co_return;
    _accept(*flags);
    Json stored = Json::object();
    // The whole map is written, not only this answer's keys, and it is written even when _accept
    // saw no change.
    for (const auto& [key, on] : _switches) stored[key.toStdString()] = on;
    auto open = Preferences::instance();
    std::shared_ptr<Preferences> prefs = co_await open;
    auto write = prefs->setString(prefkeys::name(prefkeys::kIosToolsFlags), QString::fromStdString(stored.dump()));
    co_await write;
  } catch (...) {
    // Nothing leaves: the switches stay as they were.
  }
}

bool ToolFeatureFlags::enabled() const {
  const auto found = _switches.find(QString::fromLatin1(kToolsMasterKey));
  // An unknown master switch counts as on, so with nothing stored or fetched every tool is
  // allowed.
  return found == _switches.end() || found->second;
}

bool ToolFeatureFlags::allows(UtilityTool tool) const {
  if (!enabled()) return false;
  const auto found = _switches.find(switchKey(tool));
  // Example: master true and speed test false give allows(speedTest) false, while ipCheck, still
  // absent, gives true.
  return found == _switches.end() || found->second;
}

}  // namespace ostrel::ui
