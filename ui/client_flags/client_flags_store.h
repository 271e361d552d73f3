// The last client flags, kept as JSON text under "clientFlags.v1".
#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/client_flags/client_flags.h"
#include "ui/foundation/preferences.h"

namespace ostrel::ui {

// A stored text longer than this is no flags document: it reads as the defaults.
inline constexpr qsizetype kClientFlagsStoredLimit = 64 * 1024;

class ClientFlagsStore {
 public:
  explicit ClientFlagsStore(std::shared_ptr<Preferences> preferences) : _preferences(std::move(preferences)) {}

  // The flags of a stored text: the defaults when it is missing, too long, not
  // JSON or not an object.
  static ClientFlags read(const std::optional<QString>& stored);

  ClientFlags current() const;
  // Writes the JSON text; the write's failure reaches the caller.
  QCoro::Task<void> save(ClientFlags flags);

 private:
  std::shared_ptr<Preferences> _preferences;
};

}  // namespace ostrel::ui
