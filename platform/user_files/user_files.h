// Files of the user's own profile that the UI's platform stand-ins keep (the
// preferences file, the secure store): read without following links, written
// atomically (temporary file, fsync, rename).
#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>
#include <sys/types.h>

namespace ostrel::platform::user_files {

// A failure: a short lower snake case code and a message naming the file.
struct Error {
  QString code;  // "link_refused", "insecure_file", "io_error"
  QString message;
};

template <class T>
using Result = std::expected<T, Error>;

enum class Access {
  kAny,        // any regular file
  kOwnerOnly,  // owned by this user and closed to group and others
};

// The whole file; none when it does not exist. A link, a non-regular file, or
// (with kOwnerOnly) a file of another owner or open to others is refused.
Result<std::optional<QByteArray>> ReadFile(const QString& path, Access access = Access::kAny);

// Replaces the file with `data` (mode `mode`) so that a reader sees the old or
// the new content, never a part; refuses to replace a link.
Result<void> WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode = 0600);

// Deletes the file (nothing to do when absent).
Result<void> RemoveFile(const QString& path);

// Creates the folder and its parents; new folders get `mode`.
Result<void> MakeFolder(const QString& path, mode_t mode = 0700);

}  // namespace ostrel::platform::user_files
