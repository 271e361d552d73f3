/*
 * Keeps one session snapshot under kSessionSecretsKey in the secret storage backend as compact
 * JSON text of its normalised form. read and write are the two primitives; writeVerified runs them
 * in turn and compares, and clear runs writeVerified with the empty snapshot before deleting the
 * key.
 */
#include "ui/account/session_secret_store.h"

namespace ostrel::ui {

QCoro::Task<std::optional<SessionSecretSnapshot>> SessionSecretStore::read() const {
  // A missing document gives none; a document that fails to parse or check lets the error through.
  auto call = _backend->read(QString::fromLatin1(kSessionSecretsKey));
  const std::optional<QString> text = co_await call;
  if (!text) co_return std::nullopt;
  co_return SessionSecretSnapshot::fromJson(parseJson(text->toStdString()));
}

QCoro::Task<void> SessionSecretStore::write(SessionSecretSnapshot snapshot) const {
  const QString document = QString::fromStdString(snapshot.normalized().toJson().dump());
  auto call = _backend->write(QString::fromLatin1(kSessionSecretsKey), document);
  co_await call;
}

QCoro::Task<void> SessionSecretStore::writeVerified(SessionSecretSnapshot snapshot) const {
  // Normalised once so it compares like for like with the read-back, which fromJson also
  // normalises.
  const SessionSecretSnapshot wanted = snapshot.normalized();
  auto store = write(wanted);
  co_await store;
  auto readBack = read();
  const std::optional<SessionSecretSnapshot> stored = co_await readBack;
  if (!stored || *stored != wanted) throw SessionSecretStateError("secure session write failed");
}

QCoro::Task<void> SessionSecretStore::clear() const {
  // A failed verified overwrite throws here, before the delete; once it succeeds, a failed delete
  // still leaves only the signed-out document.
  auto overwrite = writeVerified(SessionSecretSnapshot::empty());
  co_await overwrite;
  try {
    auto remove = _backend->remove(QString::fromLatin1(kSessionSecretsKey));
    co_await remove;
  } catch (...) {
    // The store then holds only the empty document, which reads as signed out.
  }
}

}  // namespace ostrel::ui
