// Hashing, base64url and the secure random source of the UI.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>
#include <random>

namespace ostrel::ui {

// SHA-256 of `data` as 64 lower-case hex digits.
QString sha256Hex(QByteArrayView data);

// SHA-256 over data that arrives in parts (a file read in blocks).
class Sha256 {
 public:
  void addData(QByteArrayView data) { _hash.addData(data); }
  // The digest of everything added, as lower-case hex; add nothing after it.
  QString hexDigest() const;

 private:
  QCryptographicHash _hash{QCryptographicHash::Sha256};
};

// base64url ("-" and "_") without trailing "=".
QString base64Url(QByteArrayView data);

// `count` bytes from the process's cryptographically secure generator (OpenSSL);
// fails with PlatformException("random_unavailable") when it cannot deliver.
QByteArray secureRandomBytes(int count);

// A plain generator for jitter, seeded from the secure source; tests seed their
// own std::mt19937_64 instead.
std::mt19937_64 seededGenerator();

}  // namespace ostrel::ui
