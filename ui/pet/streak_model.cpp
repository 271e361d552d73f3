#include "ui/pet/streak_model.h"

#include "ui/foundation/debug_log.h"
#include "ui/pet/pet_streak.h"

namespace ostrel::ui {
namespace {

// A tick nobody awaits: its failure (a store not yet opened) goes to the log.
QCoro::Task<void> tickLogged(StreakModel* model) {
  try {
    auto ticking = model->tick();
    co_await ticking;
  } catch (...) {
    debugLog("streak", "tick failed: " + errorText(std::current_exception()));
  }
}

}  // namespace

StreakModel::StreakModel(TimeSource& time) : ticker(time.createTimer()) {
  connect(ticker.get(), &Timer::timeout, this, [this] { auto ticking = tickLogged(this); });
}

StreakModel& StreakModel::instance() {
  // Kept past the application object: the model is process-wide.
  static StreakModel* shared = new StreakModel();
  return *shared;
}

void StreakModel::attach(const QObject* newOwner, std::function<bool()> predicate) {
  forget();
  owner = newOwner;
  isConnected = std::move(predicate);
  if (owner != nullptr) {
    // Without this a destroyed owner's predicate would be asked every second.
    _ownerGone = connect(owner, &QObject::destroyed, this, [this] { forget(); });
  }
  ticker->start(period);
}

void StreakModel::detach(const QObject* leaving) {
  if (leaving != owner) return;
  forget();
}

void StreakModel::forget() {
  disconnect(_ownerGone);
  owner = nullptr;
  isConnected = nullptr;
  ticker->stop();
}

QCoro::Task<bool> StreakModel::tick() {
  if (!isConnected || !isConnected()) co_return false;
  auto adding = addConnectedSeconds();
  const bool counted = co_await adding;
  co_return counted;
}

QCoro::Task<bool> StreakModel::addConnectedSeconds() {
  if (PetStreak::todaySec() >= PetStreak::kSecondsPerDay) {
    PetStreak::_rollDayIfNeeded();
    if (PetStreak::todaySec() >= PetStreak::kSecondsPerDay) co_return false;
  }
  auto adding = PetStreak::addConnectedSeconds();
  const bool counted = co_await adding;
  emit changed();
  co_return counted;
}

}  // namespace ostrel::ui
