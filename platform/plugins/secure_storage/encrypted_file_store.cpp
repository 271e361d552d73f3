/*
 * Keeps a table of text values by name in one file sealed with AES-256-GCM, under a random 32-byte
 * key kept in a separate owner-only file. Every Read, Write and Delete first runs Load, which
 * reads both files, opens the seal and parses the JSON object. Write and Delete then change the
 * table in memory, and Save seals it afresh and replaces the data file atomically. The key file is
 * created by the first Save that finds none and is reused afterwards.
 */
#include "platform/plugins/secure_storage/encrypted_file_store.h"

#include <QStandardPaths>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ostrel::platform::plugins {
namespace {

using user_files::Access;
using user_files::Error;
template <class T>
using Result = user_files::Result<T>;

// Format: magic, 12-byte nonce, ciphertext of a JSON object of texts, 16-byte tag.
// The magic is authenticated too.
constexpr char kMagic[] = "OSTRSS01";
constexpr int kMagicSize = 8;
// Twelve bytes is the GCM nonce length set explicitly below, and 32 bytes is the AES-256 key size.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

// Damaged stored data is reported as 'corrupt' with the path in the message; library failures are
// 'crypto_failed' and name the step.
std::unexpected<Error> Corrupt(const QString& path, const QString& what) {
  return std::unexpected(Error{QStringLiteral("corrupt"), QStringLiteral("%1: %2").arg(path, what)});
}
std::unexpected<Error> CryptoFailed(const char* step) {
  return std::unexpected(Error{QStringLiteral("crypto_failed"), QString::fromLatin1(step)});
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* Bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }
unsigned char* Bytes(QByteArray& data) { return reinterpret_cast<unsigned char*>(data.data()); }

// A new random nonce is drawn for every seal, as GCM must not reuse a nonce under one key. The
// magic is fed as associated data with no output buffer, so it is authenticated but not encrypted.
// Example: a 2-byte JSON text seals to 8 + 12 + 2 + 16 = 38 bytes.
Result<QByteArray> Seal(const QByteArray& key, const QByteArray& plain) {
  QByteArray nonce(kNonceSize, Qt::Uninitialized);
  if (RAND_bytes(Bytes(nonce), kNonceSize) != 1) return CryptoFailed("random nonce");
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
  QByteArray tag(kTagSize, Qt::Uninitialized);
  int length = 0, total = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic), kMagicSize) != 1 ||
      EVP_EncryptUpdate(ctx.get(), Bytes(cipher), &length, Bytes(plain), static_cast<int>(plain.size())) != 1) {
    return CryptoFailed("encrypt");
  }
  total = length;
  if (EVP_EncryptFinal_ex(ctx.get(), Bytes(cipher) + total, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1) {
    return CryptoFailed("encrypt");
  }
  cipher.truncate(total + length);
  return QByteArray(kMagic, kMagicSize) + nonce + cipher + tag;
}

// Anything shorter than 36 bytes or lacking the magic is rejected before decryption; for the
// 38-byte example, the cipher text is the 2 bytes at offset 20. The tag is set before the final
// step. That step's failure is reported as corrupt, because it means the data or tag changed or
// the key does not match.
Result<QByteArray> Open(const QByteArray& key, const QByteArray& sealed, const QString& path) {
  if (sealed.size() < kMagicSize + kNonceSize + kTagSize || !sealed.startsWith(QByteArray(kMagic, kMagicSize))) {
    return Corrupt(path, QStringLiteral("not a secure store file"));
  }
  const QByteArray nonce = sealed.mid(kMagicSize, kNonceSize);
  const QByteArray cipher = sealed.mid(kMagicSize + kNonceSize, sealed.size() - kMagicSize - kNonceSize - kTagSize);
  QByteArray tag = sealed.right(kTagSize);
  QByteArray plain(cipher.size() + 16, Qt::Uninitialized);
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int length = 0, total = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kMagic), kMagicSize) != 1 ||
      EVP_DecryptUpdate(ctx.get(), Bytes(plain), &length, Bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
    return CryptoFailed("decrypt");
  }
  total = length;
  if (EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + total, &length) != 1) {
    return Corrupt(path, QStringLiteral("fails authentication"));
  }
  plain.truncate(total + length);
  return plain;
}

}  // namespace

EncryptedFileStore::EncryptedFileStore(QString folder) : folder_(std::move(folder)) {}

QString EncryptedFileStore::DefaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/ostrel");
}

// A missing name gives an empty optional, not an error.
Result<std::optional<QString>> EncryptedFileStore::Read(const QString& key) const {
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  auto it = entries->find(key);
  if (it == entries->end()) return std::optional<QString>();
  return std::optional<QString>(it->second);
}

Result<void> EncryptedFileStore::Write(const QString& key, const QString& value) {
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  (*entries)[key] = value;
  return Save(*entries);
}

Result<void> EncryptedFileStore::Delete(const QString& key) {
  auto entries = Load();
  if (!entries) return std::unexpected(entries.error());
  // Deleting an absent name succeeds without rewriting the file.
  if (entries->erase(key) == 0) return {};
  return Save(*entries);
}

// No data file means no keys; a data file without its key cannot be read and
// is not silently replaced either.
Result<EncryptedFileStore::Entries> EncryptedFileStore::Load() const {
  // A failed read is an error, while an absent file is an empty optional.
  auto sealed = user_files::ReadFile(DataPath(), Access::kOwnerOnly);
  if (!sealed) return std::unexpected(sealed.error());
  if (!*sealed) return Entries{};
  auto key = user_files::ReadFile(KeyPath(), Access::kOwnerOnly);
  if (!key) return std::unexpected(key.error());
  if (!*key) return Corrupt(KeyPath(), QStringLiteral("is missing"));
  if ((*key)->size() != kKeySize) return Corrupt(KeyPath(), QStringLiteral("has the wrong size"));
  // The key's size was checked above, so Open always gets 32 bytes.
  auto plain = Open(**key, **sealed, DataPath());
  if (!plain) return std::unexpected(plain.error());
  // Parsing without exceptions turns bad JSON into a discarded value, which fails the object test
  // below.
  const auto json = nlohmann::json::parse(plain->toStdString(), nullptr, false);
  if (!json.is_object()) return Corrupt(DataPath(), QStringLiteral("holds no key table"));
  Entries entries;
  for (const auto& [name, value] : json.items()) {
    // One value that is not text rejects the whole file instead of being skipped.
    if (!value.is_string()) return Corrupt(DataPath(), QStringLiteral("holds a value that is not text"));
    entries.emplace(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
  }
  return entries;
}

Result<void> EncryptedFileStore::Save(const Entries& entries) {
  // Write and Delete reach Save only after a successful Load, so a data file whose key is missing
  // stops them before a new key could be made.
  if (auto folder = user_files::MakeFolder(folder_, 0700); !folder) return folder;
  auto key = user_files::ReadFile(KeyPath(), Access::kOwnerOnly);
  if (!key) return std::unexpected(key.error());
  QByteArray keyBytes;
  if (*key) {
    keyBytes = **key;
    if (keyBytes.size() != kKeySize) return Corrupt(KeyPath(), QStringLiteral("has the wrong size"));
  } else {
    keyBytes = QByteArray(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(Bytes(keyBytes), kKeySize) != 1) return CryptoFailed("random key");
    // The new key is stored before the data, so data sealed under a key that failed to save is
    // never written.
    if (auto made = user_files::WriteFileAtomically(KeyPath(), keyBytes, 0600); !made) return made;
  }
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [name, value] : entries) json[name.toStdString()] = value.toStdString();
  // Invalid UTF-8 in the dump is replaced rather than thrown on.
  auto sealed = Seal(keyBytes, QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  if (!sealed) return std::unexpected(sealed.error());
  return user_files::WriteFileAtomically(DataPath(), *sealed, 0600);
}

}  // namespace ostrel::platform::plugins
