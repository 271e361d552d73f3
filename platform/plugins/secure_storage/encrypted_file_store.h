#pragma once

// The secure store's data: every key of the user in one AES-256-GCM file,
// "<folder>/secure_storage.dat", rewritten atomically on each change, with its
// 32-byte key in "<folder>/secure_storage.key" (mode 0600, made on the first
// write). Both files are refused when they are links or open to other users;
// a file that fails authentication is an error, never read as other text.
// There is no plain-text form.

#include <QString>
#include <map>
#include <optional>

#include "platform/user_files/user_files.h"

namespace ostrel::platform::plugins {

class EncryptedFileStore {
 public:
  using Error = user_files::Error;
  template <class T>
  using Result = user_files::Result<T>;

  explicit EncryptedFileStore(QString folder);

  // "<the user's data folder>/ostrel".
  static QString DefaultFolder();

  Result<std::optional<QString>> Read(const QString& key) const;
  Result<void> Write(const QString& key, const QString& value);
  Result<void> Delete(const QString& key);

  QString DataPath() const { return folder_ + QStringLiteral("/secure_storage.dat"); }
  QString KeyPath() const { return folder_ + QStringLiteral("/secure_storage.key"); }

 private:
  using Entries = std::map<QString, QString>;
  Result<Entries> Load() const;
  Result<void> Save(const Entries& entries);

  QString folder_;
};

}  // namespace ostrel::platform::plugins
