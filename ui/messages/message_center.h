// The backend's in-app messages: banners in the home panel, pop-up and
// full-screen dialogs, each with display rules, plus a few remote switches that
// travel in the same answer. The center keeps per-message display statistics
// in the preferences ("msgStats") and decides what may be shown; the home
// screen shows it and runs the actions.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include "ui/foundation/json.h"
#include "ui/foundation/time_source.h"

class QUrl;

namespace ostrel::ui {

class MessageCenter;
class Preferences;

// Opens an address outside the application; true when it opened.
using MessageUrlOpener = std::function<QCoro::Task<bool>(QUrl uri)>;

// A messages answer with a value of the wrong type; the whole fetch fails.
class MessageFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Display rules, in seconds or counts; 0 means no limit.
struct MessageRules {
  qint64 showAfter = 0;
  qint64 maxShow = 0;
  qint64 ttl = 0;
  qint64 cooldown = 0;

  // Throws MessageFormatError for a value that is neither a number nor null.
  static MessageRules fromJson(const Json& rules);
  bool operator==(const MessageRules&) const = default;
};

struct AppMessage {
  QString id;
  QString type = QStringLiteral("banner");  // "banner", "modal" or "fullscreen"; others never show
  qint64 priority = 0;
  QString title;
  QString body;
  QString ctaLabel;
  std::optional<QString> ctaAction;  // "update_store", "url" or another word
  QString deeplink;
  QString icon;
  QString imageUrl;
  QStringList gradient;
  MessageRules rules;
  Json data = Json::object();

  // "expires_at" of `data` cut to an integer; 0 when absent.
  qint64 expiresAt() const;
  // Throws MessageFormatError for a key of the wrong type.
  static AppMessage fromJson(const Json& message);
  // The provider's download page.
  static QString updateStoreUri();
  // Opens the download page with `opener` and, when it opened, marks message
  // `id` actioned (in `center`; the shared center when none); false when it
  // did not open or failed.
  static QCoro::Task<bool> performUpdateAction(MessageUrlOpener opener, QString id, MessageCenter* center = nullptr);

  bool operator==(const AppMessage&) const = default;
};

class MessageCenter {
 public:
  // One message's display statistics (stored as "f", "n", "l", "a", "d").
  struct Stat {
    qint64 firstSeen = 0;  // seconds since the epoch; 0 = not yet
    qint64 shown = 0;
    qint64 lastShown = 0;  // 0 = never
    bool actioned = false;
    bool dismissed = false;
    bool operator==(const Stat&) const = default;
  };

  // Asks the backend's messages endpoint for a session token; none without answer.
  using Fetcher = std::function<QCoro::Task<std::optional<Json>>(QString token)>;
  // The session token; "" when signed out.
  using TokenSource = std::function<QString()>;

  explicit MessageCenter(TimeSource& time = TimeSource::system(), Fetcher fetcher = defaultFetcher(),
                         TokenSource token = defaultTokenSource());
  MessageCenter(const MessageCenter&) = delete;
  MessageCenter& operator=(const MessageCenter&) = delete;

  // The process's center, over the API client and the account.
  static MessageCenter& shared();
  static Fetcher defaultFetcher();
  static TokenSource defaultTokenSource();

  // The messages that may be shown at all (within their time to live), highest
  // priority first, equal priorities in the answer's order; applies the
  // "location_picker" switch. Empty when signed out or without an answer;
  // throws MessageFormatError for a malformed answer.
  QCoro::Task<QList<AppMessage>> fetch();
  // The first eligible "modal" or "fullscreen" message.
  std::optional<AppMessage> pickPopup(const QList<AppMessage>& messages);
  // The first eligible "banner" message.
  std::optional<AppMessage> pickBanner(const QList<AppMessage>& messages);
  bool _eligible(const AppMessage& message);

  QCoro::Task<void> markShown(QString id);
  QCoro::Task<void> markActioned(QString id);
  QCoro::Task<void> markDismissed(QString id);

  const QString& segment() const { return _segment; }
  const QString& bucket() const { return _bucket; }
  // The statistics as loaded and changed so far (empty before the first use).
  const QHash<QString, Stat>& stats() const { return _stats; }

  QCoro::Task<void> _ensure();
  QCoro::Task<void> _persist();
  qint64 _now() const;

 private:
  std::optional<AppMessage> pickOfTypes(const QList<AppMessage>& messages, const QStringList& types);
  QCoro::Task<void> mark(QString id, std::function<void(Stat&)> change);

  TimeSource& _time;
  Fetcher _fetcher;
  TokenSource _token;
  std::shared_ptr<Preferences> _p;
  QHash<QString, Stat> _stats;
  quint64 _statsVersion = 0;  // changes with every change of `_stats`
  // The last store asked for, shared with the stores in flight.
  std::shared_ptr<quint64> _persistTurns = std::make_shared<quint64>(0);
  QString _segment;
  QString _bucket;
};

}  // namespace ostrel::ui
