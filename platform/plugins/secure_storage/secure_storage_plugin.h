#pragma once

// The secure-storage plug-in: the user's one encrypted store of secrets (see
// encrypted_file_store.h), in "<the user's data folder>/ostrel".
//
// Channel "secure_storage" (arguments are maps; "bad_arguments" when "key" is
// missing or empty or "value" is not text):
//   read({key}) -> QString, or null when the key is absent
//   write({key, value})
//   delete({key}); deleting an absent key succeeds
// Failures: "link_refused", "insecure_file" (a file open to others or not a
// regular file), "corrupt" (fails authentication, or the key file is missing
// beside a data file), "crypto_failed", "io_error".
// Events: none.

#include "platform/engine/engine.h"

namespace ostrel::platform::plugins {

// Registration name of the plug-in for secure storage: one encrypted store per user.
inline constexpr char kSecureStoragePluginName[] = "secure_storage";

void RegisterSecureStoragePlugin(engine::PluginRegistrar* registrar);

}  // namespace ostrel::platform::plugins
