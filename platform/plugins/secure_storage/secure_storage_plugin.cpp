/*
 * Exposes the encrypted file store on the plug-in channel as three methods: read, write and
 * delete. Each handler first takes the "key" entry from the argument map through KeyOf and answers
 * "bad_arguments" without touching the store when it is not non-empty text. Otherwise it calls the
 * store and turns the store's Result into a PluginResult through Answer, which passes on the
 * store's error code and message unchanged. The store's folder is resolved once, when the plug-in
 * is built.
 */
#include "platform/plugins/secure_storage/secure_storage_plugin.h"

#include <QVariantMap>

#include "platform/plugins/secure_storage/encrypted_file_store.h"

namespace ostrel::platform::plugins {
namespace {

using engine::PluginResult;

class SecureStoragePlugin final : public engine::Plugin {
 public:
  // DefaultFolder() is called only here, so a change of the user's data folder after registration
  // does not move the store.
  explicit SecureStoragePlugin(engine::PluginChannel& channel) : store_(EncryptedFileStore::DefaultFolder()) {
    channel.SetMethod("read", [this](const QVariant& arguments) {
      QString key;
      if (!KeyOf(arguments, key)) return BadArguments();
      // An absent key comes back as std::nullopt and is sent as a null QVariant, while a stored
      // empty string stays a QString, so callers can tell the two apart.
      return Answer(store_.Read(key), [](const std::optional<QString>& value) {
        return value ? QVariant(*value) : QVariant();
      });
    });
    channel.SetMethod("write", [this](const QVariant& arguments) {
      QString key;
      // The value must be exactly a QString (a number is not converted), but it may be empty,
      // unlike the key.
      const QVariant value = arguments.toMap().value(QStringLiteral("value"));
      if (!KeyOf(arguments, key) || value.typeId() != QMetaType::QString) return BadArguments();
      return Answer(store_.Write(key, value.toString()));
    });
    channel.SetMethod("delete", [this](const QVariant& arguments) {
      QString key;
      if (!KeyOf(arguments, key)) return BadArguments();
      return Answer(store_.Delete(key));
    });
  }

 private:
  // Fills key only on success; a missing "key" gives an invalid QVariant and a non-map argument
  // gives an empty map, so both fail the type check.
  static bool KeyOf(const QVariant& arguments, QString& key) {
    const QVariant value = arguments.toMap().value(QStringLiteral("key"));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) return false;
    key = value.toString();
    return true;
  }
  static PluginResult BadArguments() {
    return PluginResult::Error(QStringLiteral("bad_arguments"), QStringLiteral("expected a non-empty text key"));
  }
  // For store calls that give no value: success answers an empty Value, and failure forwards the
  // store's code, such as "corrupt" or "io_error".
  static PluginResult Answer(const EncryptedFileStore::Result<void>& outcome) {
    if (!outcome) return PluginResult::Error(outcome.error().code, outcome.error().message);
    return PluginResult::Value();
  }
  // For valued results, convert maps the store's T to the QVariant sent back; read uses it to turn
  // nullopt into null.
  template <class T, class Convert>
  static PluginResult Answer(const EncryptedFileStore::Result<T>& outcome, Convert convert) {
    if (!outcome) return PluginResult::Error(outcome.error().code, outcome.error().message);
    return PluginResult::Value(convert(*outcome));
  }

  EncryptedFileStore store_;
};

}  // namespace

void RegisterSecureStoragePlugin(engine::PluginRegistrar* registrar) {
  // A null registrar is ignored, and no plug-in is created.
  if (registrar == nullptr) return;
  registrar->AddPlugin(std::make_unique<SecureStoragePlugin>(registrar->Channel()));
}

}  // namespace ostrel::platform::plugins
