#include "ui/foundation/preferences.h"

#include <QThreadPool>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/pool_task.h"

namespace ostrel::ui {
namespace {

using platform::prefs::Backend;
using platform::prefs::Error;
using platform::prefs::Value;
using platform::prefs::Values;

template <class T>
using Outcome = platform::prefs::Result<T>;

// Every backend call runs on this one thread, one after another in call
// order: a backend is not made for two threads at once (a file backend keeps
// the document it rewrites), and two stores may share one backend. Never
// destroyed, as a call may still be under way at exit; its thread never
// expires, so each call follows the previous one on the same thread.
QThreadPool& backendWorker() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(1);
    p->setExpiryTimeout(-1);
    return p;
  }();
  return *pool;
}

// Runs one backend call on the worker and rethrows its failure on the loop.
template <class T, class Call>
QCoro::Task<T> onWorker(Call call) {
  auto future = runOnPool(backendWorker(), [call = std::move(call)]() -> Outcome<T> {
    try {
      return call();
    } catch (const std::exception& e) {
      return std::unexpected(Error{QStringLiteral("io_error"), QString::fromUtf8(e.what())});
    }
  });
  Outcome<T> outcome = co_await future;
  if (!outcome) throw PlatformException(outcome.error().code, outcome.error().message);
  if constexpr (!std::is_void_v<T>) {
    T value = std::move(*outcome);
    co_return value;
  }
}

// Starts the disk work on a later turn of the loop, so that every change is in
// memory, and the caller has moved on, before anything touches the file.
template <class Call>
QCoro::Task<void> persistLater(Call call) {
  auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
  co_await turn;
  auto work = onWorker<void>(std::move(call));
  co_await work;
}

struct Shared {
  std::shared_ptr<Backend> backend;
  std::optional<PendingResult<std::shared_ptr<Preferences>>> opening;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

}  // namespace

QCoro::Task<std::shared_ptr<Preferences>> Preferences::instance() {
  Shared& s = shared();
  if (s.opening) return s.opening->result();
  if (!s.backend) s.backend = platform::prefs::MakeFileBackend(platform::prefs::DefaultPreferencesFile());
  auto opening = PendingResult<std::shared_ptr<Preferences>>::fromTask(open(s.backend));
  s.opening = opening;
  // A failed opening is forgotten so that a retry opens again (it may already
  // have failed here, when the worker was quicker than this turn).
  opening.onSettled([opening] {
    if (opening.isFailed() && shared().opening == opening) shared().opening.reset();
  });
  return opening.result();
}

void Preferences::useBackend(std::shared_ptr<Backend> backend) {
  shared().backend = std::move(backend);
  shared().opening.reset();
}

QCoro::Task<std::shared_ptr<Preferences>> Preferences::open(std::shared_ptr<Backend> backend) {
  auto load = onWorker<Values>([backend] { return backend->Open(); });
  Values values = co_await load;
  co_return std::make_shared<Preferences>(std::move(backend), std::move(values));
}

QStringList Preferences::keys() const {
  QStringList names;
  for (const auto& entry : _values) names << entry.first;
  return names;
}

QCoro::Task<void> Preferences::set(const QString& key, Value value) {
  _values[key] = value;
  return _persist.enqueue<void>([backend = _backend, key, value = std::move(value)] {
    return persistLater([backend, key, value] { return backend->Write(key, value); });
  });
}

QCoro::Task<void> Preferences::remove(const QString& key) {
  _values.erase(key);
  return _persist.enqueue<void>([backend = _backend, key] {
    return persistLater([backend, key] { return backend->Remove(key); });
  });
}

}  // namespace ostrel::ui
