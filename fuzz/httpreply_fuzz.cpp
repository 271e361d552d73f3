// The probe worker's reply parser on bytes from the network, fed in pieces of
// random sizes: it never buffers more of a head or a line than their bounds
// and terminators allow, never counts body bytes past the maximum without
// failing, keeps exactly the bytes it counts when asked to, and ends done,
// waiting, or failed with one of its own codes.
#include <QSet>
#include <QString>

#include "fuzz/check.h"
#include "ui/tools/reply_parser.h"
#include "ui/tools/tools_errors.h"

namespace {

using namespace ostrel::ui::tools;

// Input: a byte of settings (keep body, the maximum body bytes), a byte that
// seeds the piece sizes (its top bit: the checkup fetcher's head bound of
// 64 KiB in place of the default), then the stream.
constexpr qint64 kMaxima[] = {0, 1, 10, 4096, 1 << 20, INT64_MAX};

bool isOwnCode(const QString& code) {
  static const QSet<QString> codes = {
      QStringLiteral("head_too_large"), QStringLiteral("upgrade"),      QStringLiteral("status_line"),
      QStringLiteral("header_line"),    QStringLiteral("content_length"), QStringLiteral("chunk_size"),
      QStringLiteral("chunk_end"),      QStringLiteral("line_too_long")};
  return codes.contains(code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool keepBody = data[0] & 1;
  const qint64 maxBody = kMaxima[(data[0] >> 1) % std::size(kMaxima)];
  const qsizetype maxHead = (data[1] & 0x80) ? 65536 : ReplyParser::kMaxHeadBytes;
  uint32_t random = data[1] * 2654435761u + 1;
  const QByteArrayView stream(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

  ReplyParser parser(maxBody, keepBody, maxHead);
  qsizetype at = 0;
  try {
    while (at < stream.size()) {
      random = random * 1664525u + 1013904223u;
      // Mostly small pieces, now and then a large one.
      const qsizetype piece = (random >> 28) == 0 ? qsizetype(random % 65536) + 1 : qsizetype((random >> 8) % 16) + 1;
      const qsizetype n = std::min(piece, stream.size() - at);
      parser.add(stream.sliced(at, n));
      at += n;
      FUZZ_CHECK(parser.bufferedHeadBytes() <= maxHead + 3);
      FUZZ_CHECK(parser.bufferedLineBytes() <= ReplyParser::kMaxLineBytes);
      FUZZ_CHECK(parser.bodyBytes() <= maxBody);
    }
  } catch (const ReplyFormatError& error) {
    FUZZ_CHECK(isOwnCode(error.code()));
    FUZZ_CHECK(parser.bufferedHeadBytes() <= maxHead + 4);
    FUZZ_CHECK(parser.bufferedLineBytes() <= ReplyParser::kMaxLineBytes);
    return 0;
  } catch (const ToolsError& error) {
    FUZZ_CHECK(error == ToolsError(ToolsErrorKind::invalidResponse, QStringLiteral("body_too_large")));
    FUZZ_CHECK(parser.bodyBytes() <= maxBody);
    return 0;
  }
  const bool done = parser.done();
  if (done) FUZZ_CHECK(parser.headParsed());
  const bool endAccepted = parser.closed();
  FUZZ_CHECK(!done || endAccepted);
  FUZZ_CHECK(parser.takeBody().size() == (keepBody ? parser.bodyBytes() : 0));
  return 0;
}
