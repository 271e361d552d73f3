/*
 * Wraps QCryptographicHash and Qt's base64 for hex digests and url-safe keys, and draws secure
 * bytes from OpenSSL's RAND_bytes, which also seed the plain generator.
 */
#include "ui/foundation/crypto.h"

#include <openssl/rand.h>

#include <cstring>

#include "ui/foundation/platform_exception.h"

namespace ostrel::ui {

QString sha256Hex(QByteArrayView data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString Sha256::hexDigest() const { return QString::fromLatin1(_hash.result().toHex()); }

QString base64Url(QByteArrayView data) {
  return QString::fromLatin1(
      data.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray secureRandomBytes(int count) {
  // A negative count is clamped to 0, and an empty request returns before RAND_bytes is called.
  QByteArray bytes(qMax(count, 0), Qt::Uninitialized);
  if (bytes.isEmpty()) return bytes;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
    throw PlatformException(QStringLiteral("random_unavailable"),
                            QStringLiteral("the secure random source failed"));
  }
  return bytes;
}

std::mt19937_64 seededGenerator() {
  // Eight secure bytes are copied whole into one 64-bit seed.
  const QByteArray seed = secureRandomBytes(sizeof(std::uint64_t));
  std::uint64_t value = 0;
  std::memcpy(&value, seed.constData(), sizeof(value));
  return std::mt19937_64(value);
}

}  // namespace ostrel::ui
