/*
 * Gives update downloads their file operations. It opens files without following a final symlink,
 * hashes them with SHA-256, and keeps a ".sig" signature beside each target, whose size must fall
 * within a limit. Writing throws WindowsUpdateException with the OS error text, while reading
 * reports failure through -1 or nullopt. The download folder is the first candidate that proves to
 * be a private directory.
 */
#include "ui/shell/windows_update_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/foundation/crypto.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui {

namespace {

int openNoFollow(const QString& path, int flags) {
  // O_NOFOLLOW makes the open fail when the last path component is a symlink. Mode 0600 matters
  // only when O_CREAT creates the file.
  return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
[[noreturn]] void failOn(const QString& what, const QString& path) {
  throw WindowsUpdateException(what + QStringLiteral(" ") + path + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(errno)));
}

// A folder of the user's own: created 0700, and refused when it is a link, not
// ours or open to others.
bool isPrivateFolder(const QString& path) {
  // mkpath's result is not checked, because the lstat checks below decide whether the folder is
  // usable.
  QDir().mkpath(path);
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  // Any group or other permission bits are cleared to 0700. If the chmod fails, the folder is
  // refused.
  if ((info.st_mode & 077) != 0 && ::chmod(QFile::encodeName(path).constData(), 0700) != 0) return false;
  return true;
}

}  // namespace

qint64 fileSize(const QString& path) {
  struct stat info {};
  // lstat does not follow links, so a symlink or any other non-regular file reports -1, just as a
  // missing path does.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

std::optional<QString> fileSha256(const QString& path) {
  const int fd = openNoFollow(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  Sha256 digest;
  QByteArray block(1 << 16, Qt::Uninitialized);
  // Reads in 64 KiB blocks until read returns 0 at the end or -1 on error.
  for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) digest.addData(QByteArrayView(block.constData(), n));
  // A read error gives nullopt rather than a digest of only part of the file.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return digest.hexDigest();
}

QString signaturePath(const QString& target) { return target + QStringLiteral(".sig"); }

bool signatureBeside(const QString& target) {
  const qint64 size = fileSize(signaturePath(target));
  // A missing file (size -1) or an empty one fails, as does any file larger than
  // kMaxSignatureSize.
  return size >= 1 && size <= kMaxSignatureSize;
}

void removeTarget(const QString& target) {
  // Removes the target and its signature together, so a signature never outlives its file.
  QFile::remove(target);
  QFile::remove(signaturePath(target));
}

std::unique_ptr<QFile> openForWriting(const QString& path) {
  const int fd = openNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) failOn(QStringLiteral("cannot write"), path);
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    failOn(QStringLiteral("cannot write"), path);
  }
  return file;
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
  const std::unique_ptr<QFile> file = openForWriting(path);
  // A short write or a failed flush throws, naming the path.
  if (file->write(bytes) != bytes.size() || !file->flush()) failOn(QStringLiteral("cannot write"), path);
}

QString _userDownloadDirectory() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  QStringList candidates;
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty()) candidates.append(cache + QStringLiteral("/ostrel/updates"));
  if (!runtime.isEmpty()) candidates.append(QFile::decodeName(runtime) + QStringLiteral("/ostrel-updates"));
  for (const QString& folder : candidates) {
    if (isPrivateFolder(folder)) return folder;
  }
  // When no candidate passes, the first candidate is returned anyway. When there were no
  // candidates at all, a cache path under the home folder is returned.
  return candidates.value(0, QDir::homePath() + QStringLiteral("/.cache/ostrel/updates"));
}

}  // namespace ostrel::ui
