// The updater's files: the setup program, its ".part" and its detached
// signature "<target>.sig", in a folder of the user's own. Nothing here follows
// a link: the service opens these files with the user's rights.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QFile;

namespace ostrel::ui {

// The size cap of a detached signature, as the service's.
inline constexpr qint64 kMaxSignatureSize = 1024 * 1024;

// The file's size; -1 when it is missing, a link or no regular file.
qint64 fileSize(const QString& path);
// The lower-case SHA-256 of the file read in blocks; none when it cannot be read.
std::optional<QString> fileSha256(const QString& path);
// "<target>.sig".
QString signaturePath(const QString& target);
// A signature of 1 byte to kMaxSignatureSize lies beside `target`.
bool signatureBeside(const QString& target);
// Deletes the target and its signature; failures are ignored.
void removeTarget(const QString& target);
// Opens `path` for writing from empty (mode 0600) without following a link;
// fails with WindowsUpdateException.
std::unique_ptr<QFile> openForWriting(const QString& path);
// Writes `bytes` as the whole file `path`, without following a link.
void writeWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace ostrel::ui
