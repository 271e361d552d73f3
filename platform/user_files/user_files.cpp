/*
 * Reads, replaces and removes single files and creates folders with POSIX calls, turning each
 * failure into an Error whose code names the kind of refusal and whose message names the file.
 * Reads refuse links and non-regular files before any byte is read. Writes go to a temporary file
 * beside the target, which is synced and renamed over it, and then the folder is synced. Fd closes
 * descriptors on every early return.
 */
#include "platform/user_files/user_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace ostrel::platform::user_files {
namespace {

Error Fail(const QString& code, const QString& path, const QString& what) {
  return Error{code, QStringLiteral("%1: %2").arg(path, what)};
}

// Builds "path: step: text" under the io_error code, where text is the system's description of
// errno.
Error IoError(const QString& path, const char* step, int error) {
  return Fail(QStringLiteral("io_error"), path,
              QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(error))));
}

// Closes its descriptor on scope exit; release gives it up so the caller can close it and check
// the result.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin; a short write advances and
    // tries again.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Makes a rename in `folder` durable; best effort, as not every file system can.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<std::optional<QByteArray>> ReadFile(const QString& path, Access access) {
  const QByteArray name = QFile::encodeName(path);
  // O_NOFOLLOW makes a link fail with ELOOP instead of being followed; O_NONBLOCK keeps a FIFO
  // from blocking the open before fstat rejects it.
  Fd fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<QByteArray>();
    if (errno == ELOOP) return std::unexpected(Fail(QStringLiteral("link_refused"), path, QStringLiteral("is a link")));
    return std::unexpected(IoError(path, "open", errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError(path, "stat", errno));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(Fail(QStringLiteral("insecure_file"), path, QStringLiteral("is not a regular file")));
  }
  // The owner must be the effective user and no group or other bits may be set: 0600 passes, 0640
  // fails.
  if (access == Access::kOwnerOnly && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
    return std::unexpected(
        Fail(QStringLiteral("insecure_file"), path, QStringLiteral("is owned by or open to another user")));
  }
  QByteArray data;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(IoError(path, "read", errno));
    if (got == 0) break;
    data.append(buffer, got);
  }
  return std::optional<QByteArray>(std::move(data));
}

Result<void> WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  // lstat checks the path itself, so a link is caught rather than its target; a missing file is
  // fine, any other stat error is not.
  if (::lstat(name.constData(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return std::unexpected(Fail(QStringLiteral("link_refused"), path, QStringLiteral("is a link")));
    if (!S_ISREG(st.st_mode)) {
      return std::unexpected(Fail(QStringLiteral("insecure_file"), path, QStringLiteral("is not a regular file")));
    }
  } else if (errno != ENOENT) {
    return std::unexpected(IoError(path, "stat", errno));
  }

  // The temporary sits beside the target, so the rename stays within one file system.
  QByteArray temporary = name + ".tmp-XXXXXX";
  Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(IoError(path, "create temporary file", errno));
  // errno is saved before unlink can overwrite it, and the temporary is removed so none is left
  // behind.
  auto discard = [&](const char* step) {
    const int error = errno;
    ::unlink(temporary.constData());
    return std::unexpected(IoError(path, step, error));
  };
  // mkostemp creates the file with mode 0600, so the requested mode is set before any data goes
  // in.
  if (::fchmod(fd.get(), mode) != 0) return discard("chmod");
  if (!WriteAll(fd.get(), data.constData(), static_cast<size_t>(data.size()))) return discard("write");
  if (::fsync(fd.get()) != 0) return discard("fsync");
  // Closing through release reports a close error and keeps the destructor from closing the
  // descriptor again.
  if (::close(fd.release()) != 0) return discard("close");
  if (::rename(temporary.constData(), name.constData()) != 0) return discard("rename");
  SyncFolder(QFileInfo(path).absolutePath());
  return {};
}

Result<void> RemoveFile(const QString& path) {
  if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
    return std::unexpected(IoError(path, "delete", errno));
  }
  SyncFolder(QFileInfo(path).absolutePath());
  return {};
}

Result<void> MakeFolder(const QString& path, mode_t mode) {
  // Builds the cleaned absolute path one part at a time: for /a/b it makes /a and then /a/b,
  // ignoring parts that exist.
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString current;
  for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    current += QLatin1Char('/') + part;
    const QByteArray name = QFile::encodeName(current);
    if (::mkdir(name.constData(), mode) != 0 && errno != EEXIST) return std::unexpected(IoError(current, "mkdir", errno));
  }
  struct stat st {};
  // mkdir also gives EEXIST for an existing file, so the result must be checked to be a folder.
  if (::stat(QFile::encodeName(absolute).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(Fail(QStringLiteral("io_error"), absolute, QStringLiteral("is not a folder")));
  }
  return {};
}

}  // namespace ostrel::platform::user_files
