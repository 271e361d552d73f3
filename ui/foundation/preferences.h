// The per-user preferences store: text, boolean, 64-bit integer and list-of-text
// values under text keys. Obtained asynchronously once; reads answer at once
// from the in-memory copy; each write or removal changes that copy at once and
// is then persisted on a worker, strictly in call order. A failed persist
// raises PlatformException from that call's task and leaves the copy changed.
//
//   auto open = Preferences::instance();
//   std::shared_ptr<Preferences> prefs = co_await open;
//   bool seen = prefs->getBool("desktop.tray_hint_shown").value_or(false);
//   auto write = prefs->setBool("desktop.tray_hint_shown", true); co_await write;
//
// Tests: Preferences::useBackend(std::make_shared<platform::prefs::FakeBackend>())
// before the code under test calls instance(), or Preferences::open(backend).
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/prefs/backend.h"
#include "ui/foundation/serial_chain.h"

namespace ostrel::ui {

class Preferences {
 public:
  // The process's one store, opened on the first call (callers meanwhile share
  // that opening; after a failure the next call tries again). Its backend is
  // the file in the user's config folder unless useBackend installed another.
  static QCoro::Task<std::shared_ptr<Preferences>> instance();
  // The backend the next instance() opens; forgets the store opened so far.
  static void useBackend(std::shared_ptr<platform::prefs::Backend> backend);
  // A store of its own over `backend`.
  static QCoro::Task<std::shared_ptr<Preferences>> open(std::shared_ptr<platform::prefs::Backend> backend);

  // Absent when the key is missing or holds another type.
  std::optional<QString> getString(const QString& key) const { return get<QString>(key); }
  std::optional<bool> getBool(const QString& key) const { return get<bool>(key); }
  std::optional<qint64> getInt(const QString& key) const { return get<qint64>(key); }
  std::optional<QStringList> getStringList(const QString& key) const { return get<QStringList>(key); }
  bool containsKey(const QString& key) const { return _values.contains(key); }
  QStringList keys() const;

  QCoro::Task<void> setString(const QString& key, const QString& value) { return set(key, value); }
  QCoro::Task<void> setBool(const QString& key, bool value) { return set(key, value); }
  QCoro::Task<void> setInt(const QString& key, qint64 value) { return set(key, value); }
  QCoro::Task<void> setStringList(const QString& key, const QStringList& value) { return set(key, value); }
  QCoro::Task<void> remove(const QString& key);

  // Completes once every change made so far has been persisted (or failed).
  QCoro::Task<void> flushed() const { return _persist.idle(); }

  explicit Preferences(std::shared_ptr<platform::prefs::Backend> backend, platform::prefs::Values values)
      : _backend(std::move(backend)), _values(std::move(values)) {}

 private:
  template <class T>
  std::optional<T> get(const QString& key) const {
    auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
  }
  QCoro::Task<void> set(const QString& key, platform::prefs::Value value);

  std::shared_ptr<platform::prefs::Backend> _backend;
  platform::prefs::Values _values;
  SerialChain _persist;
};

}  // namespace ostrel::ui
