/*
 * Checks a file's RIFF/WAVE header without decoding any samples. It reads the 12-byte RIFF header
 * first, then walks the chunk headers in file order. Each 'fmt ' chunk goes to FormatProblem and
 * every other chunk is skipped by seeking past it. The walk stops at the first 'data' chunk, which
 * passes only when a format chunk came before it. The result is an empty string on success and a
 * short reason otherwise.
 */
#include "platform/plugins/audio/wave_header.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace ostrel::platform::plugins {
namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
// Files with more chunks than this before their data are not short clips.
constexpr int kMaxChunks = 64;

quint16 Le16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 Le32(const char* p) { return qFromLittleEndian<quint32>(p); }

// Fields are read at fixed WAVE offsets: tag at 0, channels at 2, rate at 4 and bits per sample at
// 14. The extensible form needs 26 bytes because its tag is replaced by the sub-format's. Example:
// tag 3 with 16 bits passes the bit check but fails the float one.
QString FormatProblem(const QByteArray& fmt) {
  if (fmt.size() < 16) return QStringLiteral("format chunk too short");
  quint16 tag = Le16(fmt.constData());
  if (tag == kFormatExtensible) {
    if (fmt.size() < 26) return QStringLiteral("extensible format chunk too short");
    tag = Le16(fmt.constData() + 24);  // first two bytes of the sub-format GUID
  }
  const quint16 channels = Le16(fmt.constData() + 2);
  const quint32 rate = Le32(fmt.constData() + 4);
  const quint16 bits = Le16(fmt.constData() + 14);
  if (tag != kFormatPcm && tag != kFormatFloat) return QStringLiteral("not PCM or float samples");
  if (channels < 1 || channels > 8) return QStringLiteral("unsupported channel count");
  if (rate == 0) return QStringLiteral("no sample rate");
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return QStringLiteral("unsupported sample size");
  if (tag == kFormatFloat && bits != 32) return QStringLiteral("unsupported float sample size");
  return {};
}

}  // namespace

QString WaveHeaderProblem(const QString& path) {
  if (!QFileInfo(path).isFile()) return QStringLiteral("no such file");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read the file");
  const QByteArray riff = file.read(12);
  if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
    return QStringLiteral("not a RIFF/WAVE file");
  }
  bool formatSeen = false;
  // More than 64 chunks before any data chunk end the walk, which then reports a missing chunk.
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    const QByteArray head = file.read(8);
    if (head.size() < 8) break;
    const quint32 size = Le32(head.constData() + 4);
    if (head.startsWith("fmt ")) {
      if (size > 1024) return QStringLiteral("format chunk too long");
      if (const QString problem = FormatProblem(file.read(size)); !problem.isEmpty()) return problem;
      formatSeen = true;
    } else if (head.startsWith("data")) {
      return formatSeen ? QString() : QStringLiteral("data before the format chunk");
    } else if (!file.seek(file.pos() + size)) {
      break;
    }
    // A chunk of size 5 takes 6 bytes, so the extra byte is skipped.
    if (size % 2 == 1 && !file.seek(file.pos() + 1)) break;  // chunks are padded to even sizes
  }
  return formatSeen ? QStringLiteral("no data chunk") : QStringLiteral("no format chunk");
}

}  // namespace ostrel::platform::plugins
