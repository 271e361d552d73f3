#include "ui/messages/message_center.h"

#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <vector>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/pool_await.h"
#include "ui/foundation/preferences.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

[[noreturn]] void wrongType(const char* key) {
  throw MessageFormatError(std::string("message answer: wrong type of ") + key);
}

// Absent or null: none; a string: its text; anything else fails the fetch.
std::optional<QString> optionalText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) wrongType(key);
  return jsonString(*it);
}

QString text(const Json& object, const char* key, const QString& fallback = {}) {
  return optionalText(object, key).value_or(fallback);
}

// A number cut to its integer part; absent or null gives 0.
qint64 wholeNumber(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<qint64>();
  if (it->is_number_float()) {
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value)) return 0;
    return static_cast<qint64>(std::clamp(value, -9.0e18, 9.0e18));
  }
  wrongType(key);
}

const Json& objectOrEmpty(const Json& object, const char* key) {
  static const Json empty = Json::object();
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return empty;
  if (!it->is_object()) wrongType(key);
  return *it;
}

// Times in seconds since the epoch and counts as the backend or the stored
// statistics give them: cut to an integer and held within ±10^12 (some 30,000
// years), so that the difference of two cannot overflow; a number beyond a
// 64-bit integer would otherwise make the cast undefined.
constexpr qint64 kSecondsBound = 1'000'000'000'000;

qint64 boundedWhole(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<qint64>(std::min<quint64>(value.get<quint64>(), kSecondsBound));
  if (value.is_number_integer()) return std::clamp<qint64>(value.get<qint64>(), -kSecondsBound, kSecondsBound);
  const double whole = std::trunc(value.get<double>());
  if (!std::isfinite(whole)) return 0;
  return static_cast<qint64>(std::clamp(whole, -double(kSecondsBound), double(kSecondsBound)));
}

qint64 statNumber(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return 0;
  return boundedWhole(*it);
}

bool statFlag(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// `text` as a JSON string; the JSON library writes what needs escaping.
void appendJsonString(std::string& out, const std::string& text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
  if (!plain) {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void appendNumber(std::string& out, qint64 value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

using Stats = QHash<QString, MessageCenter::Stat>;

// "msgStats" as text, sorted by id. Written entry by entry: an ordered JSON
// object finds each new key by a walk over the keys before it, which made tens
// of thousands of ids take seconds.
QString encodeStats(const Stats& stats) {
  std::vector<std::pair<const QString*, const MessageCenter::Stat*>> entries;
  entries.reserve(std::size_t(stats.size()));
  for (auto it = stats.cbegin(); it != stats.cend(); ++it) entries.emplace_back(&it.key(), &it.value());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::string all = "{";
  all.reserve(entries.size() * 64);
  for (const auto& [id, stat] : entries) {
    const MessageCenter::Stat& s = *stat;
    if (all.size() > 1) all += ',';
    appendJsonString(all, id->toStdString());
    all += R"(:{"f":)";
    appendNumber(all, s.firstSeen);
    all += R"(,"n":)";
    appendNumber(all, s.shown);
    all += R"(,"l":)";
    appendNumber(all, s.lastShown);
    all += s.actioned ? R"(,"a":true)" : R"(,"a":false)";
    all += s.dismissed ? R"(,"d":true})" : R"(,"d":false})";
  }
  all += '}';
  return QString::fromStdString(all);
}

// The statistics of stored "msgStats"; none when anything of it is unreadable.
std::optional<Stats> decodeStats(const QString& stored) {
  try {
    const Json all = parseJson(stored.toStdString());
    if (!all.is_object()) return std::nullopt;
    Stats stats;
    stats.reserve(qsizetype(all.size()));
    for (const auto& [id, value] : all.items()) {
      if (!value.is_object()) return std::nullopt;
      stats.insert(QString::fromStdString(id), {statNumber(value, "f"), statNumber(value, "n"), statNumber(value, "l"),
                                                statFlag(value, "a"), statFlag(value, "d")});
    }
    return stats;
  } catch (...) {
    return std::nullopt;
  }
}

// A messages answer read whole: a wrong type anywhere fails the fetch.
struct ReadAnswer {
  QString segment;
  QString bucket;
  std::optional<bool> locationPicker;
  QList<AppMessage> listed;
  std::string error;  // why it failed; empty when it read
};

ReadAnswer readAnswer(const Json& answer) {
  ReadAnswer read;
  try {
    read.segment = text(answer, "segment");
    read.bucket = text(answer, "bucket");
    const Json& flags = objectOrEmpty(answer, "flags");
    if (auto it = flags.find("location_picker"); it != flags.end() && it->is_boolean()) {
      read.locationPicker = it->get<bool>();
    }
    if (auto it = answer.find("messages"); it != answer.end() && !it->is_null()) {
      if (!it->is_array()) wrongType("messages");
      for (const Json& element : *it) {
        if (!element.is_object()) continue;
        AppMessage message = AppMessage::fromJson(element);
        if (!message.id.isEmpty()) read.listed.append(std::move(message));
      }
    }
  } catch (const MessageFormatError& e) {
    read.error = e.what();
  }
  return read;
}

// The statistics after a fetch listed `listed` at `now`, and the messages kept.
struct Sighting {
  Stats stats;
  bool changed = false;
  QList<AppMessage> kept;  // highest priority first
};

Sighting sight(Stats stats, QList<AppMessage> listed, qint64 now) {
  Sighting out;
  // Statistics of messages the backend no longer sends go, so that what is
  // kept stays within what one answer can list.
  QSet<QString> listedIds;
  listedIds.reserve(listed.size());
  for (const AppMessage& message : listed) listedIds.insert(message.id);
  for (auto it = stats.begin(); it != stats.end();) {
    if (listedIds.contains(it.key())) {
      ++it;
    } else {
      it = stats.erase(it);
      out.changed = true;
    }
  }
  // First sightings and time to live.
  for (AppMessage& message : listed) {
    MessageCenter::Stat& stat = stats[message.id];
    if (stat.firstSeen == 0) {
      stat.firstSeen = now;
      out.changed = true;
    }
    if (message.rules.ttl < 1 || now - stat.firstSeen <= message.rules.ttl) out.kept.append(std::move(message));
  }
  std::stable_sort(out.kept.begin(), out.kept.end(),
                   [](const AppMessage& a, const AppMessage& b) { return a.priority > b.priority; });
  out.stats = std::move(stats);
  return out;
}

}  // namespace

// ---- Messages ----

MessageRules MessageRules::fromJson(const Json& rules) {
  return {wholeNumber(rules, "show_after"), wholeNumber(rules, "max_show"), wholeNumber(rules, "ttl"),
          wholeNumber(rules, "cooldown")};
}

AppMessage AppMessage::fromJson(const Json& m) {
  AppMessage message;
  message.id = text(m, "id");
  message.type = text(m, "type", QStringLiteral("banner"));
  message.priority = wholeNumber(m, "priority");
  message.title = text(m, "title");
  message.body = text(m, "body");
  message.ctaLabel = text(m, "cta_label");
  message.ctaAction = optionalText(m, "cta_action");
  message.deeplink = text(m, "deeplink");
  message.icon = text(m, "icon");
  message.imageUrl = text(m, "image_url");
  if (auto it = m.find("gradient"); it != m.end() && !it->is_null()) {
    if (!it->is_array()) wrongType("gradient");
    for (const Json& colour : *it) {
      if (!colour.is_string()) wrongType("gradient");
      message.gradient.append(jsonString(colour));
    }
  }
  message.rules = MessageRules::fromJson(objectOrEmpty(m, "rules"));
  message.data = objectOrEmpty(m, "data");
  return message;
}

qint64 AppMessage::expiresAt() const {
  auto it = data.find("expires_at");
  if (it == data.end() || !it->is_number()) return 0;
  return boundedWhole(*it);
}

QString AppMessage::updateStoreUri() {
  return QStringLiteral("https://") + DeploymentSettings::current().webHost + QStringLiteral("/download/");
}

// ---- The center ----

MessageCenter::MessageCenter(TimeSource& time, Fetcher fetcher, TokenSource token)
    : _time(time), _fetcher(std::move(fetcher)), _token(std::move(token)) {}

MessageCenter& MessageCenter::shared() {
  static MessageCenter center;
  return center;
}

MessageCenter::Fetcher MessageCenter::defaultFetcher() {
  return [](QString token) { return ApiClient::fetchMessages(std::move(token)); };
}

MessageCenter::TokenSource MessageCenter::defaultTokenSource() {
  return [] { return Account::token(); };
}

qint64 MessageCenter::_now() const { return _time.nowSeconds(); }

QCoro::Task<void> MessageCenter::_ensure() {
  if (_p) co_return;
  auto open = Preferences::instance();
  std::shared_ptr<Preferences> prefs = co_await open;
  if (_p) co_return;  // another caller loaded them meanwhile
  const QString stored = prefs->getString(prefkeys::name(prefkeys::kMsgStats)).value_or(QString());
  // Unreadable statistics are replaced at the next store. Decoded in a worker:
  // tens of thousands of ids take a while.
  std::optional<Stats> decoded;
  if (!stored.isEmpty()) {
    auto decode = awaitOnPool([stored] { return decodeStats(stored); });
    decoded = co_await decode;
  }
  if (_p) co_return;
  _p = prefs;
  _stats = decoded.value_or(Stats{});
  ++_statsVersion;
}

QCoro::Task<void> MessageCenter::_persist() {
  if (!_p) co_return;
  // Nothing of the center is touched after the wait: a store may outlive it.
  const std::shared_ptr<Preferences> prefs = _p;
  const std::shared_ptr<quint64> turns = _persistTurns;
  const quint64 turn = ++*turns;
  try {
    // Encoded in a worker from a copy of the map (shared until one side
    // changes it); the last store asked for writes the whole map.
    auto encode = awaitOnPool([stats = _stats] { return encodeStats(stats); });
    const QString all = co_await encode;
    if (turn != *turns) co_return;
    auto write = prefs->setString(prefkeys::name(prefkeys::kMsgStats), all);
    co_await write;
  } catch (...) {
    // Statistics are a hint; a failed store is retried with the next change.
  }
}

QCoro::Task<QList<AppMessage>> MessageCenter::fetch() {
  auto ensure = _ensure();
  co_await ensure;
  const QString token = _token();
  if (token.isEmpty()) co_return QList<AppMessage>{};
  auto request = _fetcher(token);
  std::optional<Json> answer = co_await request;
  if (!answer || answer->is_null()) co_return QList<AppMessage>{};
  if (!answer->is_object()) throw MessageFormatError("message answer is not an object");

  // #1 Read the whole answer first, in a worker (an answer may list tens of
  // thousands of messages): a wrong type anywhere fails the fetch.
  auto reading = awaitOnPool([answer = std::move(*answer)] { return readAnswer(answer); });
  ReadAnswer read = co_await reading;
  if (!read.error.empty()) throw MessageFormatError(read.error);

  // #2 The switches.
  _segment = read.segment;
  _bucket = read.bucket;
  if (read.locationPicker) {
    auto store = Settings::setLocationPickerAllowed(*read.locationPicker);
    co_await store;
  }

  // #3 Statistics and first sightings, in a worker over a copy of the map.
  const quint64 version = _statsVersion;
  // The copy is passed on, not moved: it keeps its share until the wait ends.
  auto sighting = awaitOnPool([stats = _stats, listed = std::move(read.listed), now = _now()]() mutable {
    return sight(stats, std::move(listed), now);
  });
  Sighting seen = co_await sighting;
  if (version != _statsVersion) {
    // Marked meanwhile: those marks hold for the ids still listed.
    for (auto it = seen.stats.begin(); it != seen.stats.end(); ++it) {
      if (auto now = _stats.constFind(it.key()); now != _stats.constEnd()) *it = *now;
    }
    seen.changed = true;
  }
  _stats = std::move(seen.stats);
  ++_statsVersion;
  if (seen.changed) {
    auto store = _persist();
    co_await store;
  }
  co_return seen.kept;
}

bool MessageCenter::_eligible(const AppMessage& message) {
  auto it = _stats.constFind(message.id);
  if (it == _stats.constEnd()) return true;
  const Stat& stat = *it;
  const qint64 now = _now();
  const MessageRules& rules = message.rules;
  if (stat.actioned || stat.dismissed) return false;
  if (rules.showAfter >= 1 && now - stat.firstSeen < rules.showAfter) return false;
  if (rules.maxShow >= 1 && stat.shown >= rules.maxShow) return false;
  if (rules.cooldown < 1) return true;
  return stat.lastShown < 1 || now - stat.lastShown >= rules.cooldown;
}

std::optional<AppMessage> MessageCenter::pickOfTypes(const QList<AppMessage>& messages, const QStringList& types) {
  for (const AppMessage& message : messages) {
    if (types.contains(message.type) && _eligible(message)) return message;
  }
  return std::nullopt;
}

std::optional<AppMessage> MessageCenter::pickPopup(const QList<AppMessage>& messages) {
  return pickOfTypes(messages, {QStringLiteral("modal"), QStringLiteral("fullscreen")});
}

std::optional<AppMessage> MessageCenter::pickBanner(const QList<AppMessage>& messages) {
  return pickOfTypes(messages, {QStringLiteral("banner")});
}

QCoro::Task<void> MessageCenter::mark(QString id, std::function<void(Stat&)> change) {
  auto ensure = _ensure();
  co_await ensure;
  auto it = _stats.find(id);
  if (it == _stats.end()) it = _stats.insert(id, Stat{_now()});
  change(*it);
  ++_statsVersion;
  auto store = _persist();
  co_await store;
}

QCoro::Task<void> MessageCenter::markShown(QString id) {
  const qint64 now = _now();
  return mark(std::move(id), [now](Stat& s) {
    ++s.shown;
    s.lastShown = now;
  });
}

QCoro::Task<void> MessageCenter::markActioned(QString id) {
  return mark(std::move(id), [](Stat& s) { s.actioned = true; });
}

QCoro::Task<void> MessageCenter::markDismissed(QString id) {
  return mark(std::move(id), [](Stat& s) { s.dismissed = true; });
}

}  // namespace ostrel::ui
