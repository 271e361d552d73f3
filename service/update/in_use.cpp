/*
 * Keeps a process-wide multiset of copy names under one mutex. Each InUse adds its name when
 * constructed and removes one instance of it when destroyed, so two holders of the same name are
 * counted separately. IsInUse strips a trailing signature suffix before it looks the name up.
 */
#include "service/update/in_use.h"

#include <mutex>
#include <set>

#include "common/text.h"
#include "service/update/update.h"

namespace ostrel::update {
namespace {

// Never destroyed: a clean-up task may still ask while the process ends.
std::mutex& Mu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::multiset<std::string>& Names() {
  static auto* names = new std::multiset<std::string>;
  return *names;
}

}  // namespace

InUse::InUse(std::string name) : name_(std::move(name)) {
  std::lock_guard lock(Mu());
  Names().insert(name_);
}

InUse::~InUse() {
  std::lock_guard lock(Mu());
  if (auto it = Names().find(name_); it != Names().end()) Names().erase(it);
}

bool IsInUse(const std::string& name) {
  std::string copy = name;
  if (HasSuffix(copy, kSignatureSuffix)) copy.resize(copy.size() - kSignatureSuffix.size());
  std::lock_guard lock(Mu());
  return Names().contains(copy);
}

}  // namespace ostrel::update
