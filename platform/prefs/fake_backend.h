// An in-memory preferences backend for tests, with failures injectable on
// open, write and remove. Safe to use from the store's worker.
#pragma once

#include <QString>
#include <mutex>
#include <optional>

#include "platform/prefs/backend.h"

namespace ostrel::platform::prefs {

class FakeBackend final : public Backend {
 public:
  explicit FakeBackend(Values initial = {}) : values_(std::move(initial)) {}

  // While set, the operation fails with this code.
  void FailOpen(std::optional<QString> code) { Set(failOpen_, std::move(code)); }
  void FailWrite(std::optional<QString> code) { Set(failWrite_, std::move(code)); }
  void FailRemove(std::optional<QString> code) { Set(failRemove_, std::move(code)); }

  // What a store opened now would read.
  Values Stored() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

  Result<Values> Open() override {
    std::lock_guard lock(mutex_);
    if (failOpen_) return std::unexpected(Error{*failOpen_, QStringLiteral("injected open failure")});
    return values_;
  }
  Result<void> Write(const QString& key, const Value& value) override {
    std::lock_guard lock(mutex_);
    if (failWrite_) return std::unexpected(Error{*failWrite_, QStringLiteral("injected write failure")});
    values_[key] = value;
    return {};
  }
  Result<void> Remove(const QString& key) override {
    std::lock_guard lock(mutex_);
    if (failRemove_) return std::unexpected(Error{*failRemove_, QStringLiteral("injected remove failure")});
    values_.erase(key);
    return {};
  }

 private:
  void Set(std::optional<QString>& slot, std::optional<QString> code) {
    std::lock_guard lock(mutex_);
    slot = std::move(code);
  }

  mutable std::mutex mutex_;
  Values values_;
  std::optional<QString> failOpen_, failWrite_, failRemove_;
};

}  // namespace ostrel::platform::prefs
