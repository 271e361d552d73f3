/*
 * Reads the stored JSON text under the client flags key into ClientFlags and writes it back.
 * current goes through the static read, which falls back to the defaults, and save writes toJson's
 * text.
 */
#include "ui/client_flags/client_flags_store.h"

#include "ui/foundation/preference_keys.h"

namespace ostrel::ui {

ClientFlags ClientFlagsStore::read(const std::optional<QString>& stored) {
  // The length is checked first, so an over-limit text is never parsed.
  if (!stored || stored->size() > kClientFlagsStoredLimit) return ClientFlags::defaults();
  return ClientFlags::fromJson(parseJsonOrDiscarded(stored->toStdString()));
}

ClientFlags ClientFlagsStore::current() const {
  return read(_preferences->getString(prefkeys::name(prefkeys::kClientFlags)));
}

QCoro::Task<void> ClientFlagsStore::save(ClientFlags flags) {
  auto write = _preferences->setString(prefkeys::name(prefkeys::kClientFlags),
                                       QString::fromStdString(flags.toJson().dump()));
  co_await write;
}

}  // namespace ostrel::ui
