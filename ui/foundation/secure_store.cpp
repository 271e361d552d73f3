/*
 * Wraps the secure_storage plug-in's read, write and delete methods as coroutines. Arguments are
 * passed as a map keyed "key" and, for write, "value". Only read inspects the answer: null means
 * the key is absent, text is returned, and anything else raises bad_result.
 */
#include "ui/foundation/secure_store.h"

#include <QVariantMap>

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/plugin_channels.h"

namespace ostrel::ui {

QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
  auto call = invokePlugin(kSecureStoragePlugin, QStringLiteral("read"), QVariantMap{{QStringLiteral("key"), key}});
  const QVariant value = co_await call;
  if (value.isNull()) co_return std::nullopt;
  // A non-text answer is raised rather than converted, so a caller never receives a made-up
  // document.
  if (value.typeId() != QMetaType::QString) {
    throw PlatformException(QStringLiteral("bad_result"), QStringLiteral("secure store read answered no text"));
  }
  co_return value.toString();
}

QCoro::Task<void> SecureStore::write(QString key, QString value) {
  auto call = invokePlugin(kSecureStoragePlugin, QStringLiteral("write"),
                           QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
  co_await call;
}

QCoro::Task<void> SecureStore::remove(QString key) {
  auto call = invokePlugin(kSecureStoragePlugin, QStringLiteral("delete"), QVariantMap{{QStringLiteral("key"), key}});
  co_await call;
}

}  // namespace ostrel::ui
