/*
 * Reads the os-release file into WindowsDeviceInfo. The system source opens the path with a raw
 * descriptor, checks with fstat that it is a regular file, reads it in chunks and hands the bytes
 * to ParseOsRelease. That maps NAME, VERSION and VARIANT, after Unquote, to productName,
 * displayVersion and editionId, leaving buildNumber at 0. WindowsProductName separately rewrites a
 * registry product name by build.
 */
#include "platform/device/device_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace ostrel::platform::device {
namespace {

using user_files::Error;
using user_files::Result;

Error Fail(const QString& code, const QString& message) { return Error{code, message}; }

// A value as the os-release format writes it: in double quotes a backslash
// takes the next character as it is, in single quotes nothing is special,
// unquoted a backslash escapes too.
QByteArray Unquote(const QByteArray& raw) {
  QByteArray value = raw.trimmed();
  char quote = 0;
  // Quotes are stripped only when both ends hold the same quote; a text like "abc' keeps both and
  // goes through the escape pass.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    quote = value.front();
    value = value.mid(1, value.size() - 2);
  }
  if (quote == '\'') return value;
  QByteArray out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    // A trailing lone backslash has no next character and is kept as is; "a\"b" gives a"b.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

class SystemDeviceInfoSource final : public DeviceInfoSource {
 public:
  explicit SystemDeviceInfoSource(QString path) : _path(std::move(path)) {}

  Result<WindowsDeviceInfo> WindowsInfo() const override {
    const QByteArray name = QFile::encodeName(_path);
    // Non-blocking, so that a FIFO in its place cannot hold the caller.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(Fail(QStringLiteral("io_error"), _path + ": " + std::strerror(errno)));
    // Closes the descriptor on every return path below.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // fstat checks the descriptor actually opened, and open has already followed any link, so a
    // link to a regular file passes while a folder or FIFO fails.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      return std::unexpected(Fail(QStringLiteral("insecure_file"), _path + QStringLiteral(" is not a regular file")));
    }
    QByteArray data;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      // An interrupted read is retried, not reported.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(Fail(QStringLiteral("io_error"), _path + ": " + std::strerror(errno)));
      if (got == 0) break;
      data.append(buffer, got);
      // Stops once past the limit, so at most the limit plus one chunk is read, and ParseOsRelease
      // then returns too_large.
      if (data.size() > kMaxOsReleaseBytes) break;  // refused by the parser
    }
    return ParseOsRelease(data);
  }

 private:
  QString _path;
};

}  // namespace

Result<WindowsDeviceInfo> ParseOsRelease(const QByteArray& text) {
  if (text.size() > kMaxOsReleaseBytes) {
    return std::unexpected(Fail(QStringLiteral("too_large"), QStringLiteral("os-release text above 64 KiB")));
  }
  WindowsDeviceInfo info;
  for (const QByteArray& line : text.split('\n')) {
    // Trimming also drops the \r of CRLF lines.
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
    const qsizetype eq = trimmed.indexOf('=');
    if (eq <= 0) continue;
    // The key is not trimmed, so "NAME =x" is not NAME; a repeated key overwrites, so the last
    // line wins.
    const QByteArray key = trimmed.left(eq);
    QString* field = key == "NAME" ? &info.productName
                     : key == "VERSION" ? &info.displayVersion
                     : key == "VARIANT" ? &info.editionId
                                        : nullptr;
    if (field) *field = QString::fromUtf8(Unquote(trimmed.mid(eq + 1)));
  }
  return info;
}

QString WindowsProductName(const QString& registryName, qint64 build) {
  // Build 21999 keeps the name; 22000 is the first rewritten.
  if (build < 22000) return registryName;
  QString name = registryName;
  // Replaces every occurrence: "Windows 10 Enterprise LTSC 2010" becomes "Windows 11 Enterprise
  // LTSC 2011".
  return name.replace(QStringLiteral("10"), QStringLiteral("11"));
}

std::unique_ptr<DeviceInfoSource> MakeSystemDeviceInfoSource(QString osReleasePath) {
  return std::make_unique<SystemDeviceInfoSource>(std::move(osReleasePath));
}

}  // namespace ostrel::platform::device
