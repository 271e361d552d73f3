/*
 * Parses an HTTP/1.x reply that arrives in arbitrary pieces. add first collects the head within a
 * size bound, dropping interim 1xx heads, then chooses a framing from the status and headers, and
 * after that consume counts, and optionally keeps, body bytes by length, by chunks or until close.
 * The partial head, a partial chunk line, the remaining count and the chunk step all persist
 * between calls, so a reply split at any byte parses the same as one read in a single piece.
 * closed() completes a body read until close and otherwise reports whether the reply was already
 * done. Keep-alive comes from the version and the Connection header, and is forced off for a body
 * read until close.
 */
#include "ui/tools/reply_parser.h"

#include <QSet>
#include <algorithm>

#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

// The search target in takeHead, which looks for it within _maxHeadBytes + 4 bytes, so that a
// terminator starting at the bound still fits.
constexpr QByteArrayView kHeadEnd("\r\n\r\n");
// The head's end may start no later than its maximum size.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Used on chunk lines, which are cut at '\n', to drop the '\r' and trailing blanks: "1a\r" becomes
// "1a".
QString trimmedRight(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end);
}

// "HTTP/1.x NNN" with an optional reason after a blank: the minor version and
// the status, or nothing.
std::optional<std::pair<int, int>> parseStatusLine(const QString& line) {
  // 12 is the shortest valid line, "HTTP/1.1 200": index 7 holds the minor version, index 8 a
  // blank, and indexes 9 to 11 the three digits.
  if (line.size() < 12 || !line.startsWith(QLatin1String("HTTP/1."))) return std::nullopt;
  const QChar minor = line.at(7);
  if ((minor != QLatin1Char('0') && minor != QLatin1Char('1')) || line.at(8) != QLatin1Char(' ')) return std::nullopt;
  for (int i = 9; i < 12; ++i) {
    if (!isDigit(line.at(i))) return std::nullopt;
  }
  if (line.size() > 12) {
    // A reason must follow a blank, so "HTTP/1.1 200OK" is rejected.
    if (line.at(12) != QLatin1Char(' ')) return std::nullopt;
    for (qsizetype i = 13; i < line.size(); ++i) {
      if (line.at(i) == QLatin1Char('\r') || line.at(i) == QLatin1Char('\n')) return std::nullopt;
    }
  }
  // Example: "HTTP/1.0 404 Not Found" gives (0, 404).
  return std::pair{minor.unicode() - '0', line.mid(9, 3).toInt()};
}

// Digits in `base` (10 or 16) into a non-negative 64-bit number; a value that
// does not fit is not a number, never a wrapped one.
std::optional<qint64> parseCount(const QString& text, int base) {
  if (text.isEmpty()) return std::nullopt;
  quint64 value = 0;
  for (const QChar c : text) {
    int digit;
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
      digit = u - '0';
    } else if (base == 16 && u >= 'a' && u <= 'f') {
      digit = u - 'a' + 10;
    } else if (base == 16 && u >= 'A' && u <= 'F') {
      digit = u - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Checks value * base + digit <= INT64_MAX without overflowing; for hex, "8000000000000000"
    // fails on its last digit rather than wrapping to a negative number.
    if (value > (static_cast<quint64>(INT64_MAX) - static_cast<quint64>(digit)) / static_cast<quint64>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
  }
  return static_cast<qint64>(value);
}

}  // namespace

// A repeated name is appended to the first value, joined by ", ": "a" then "b" gives "a, b". _last
// follows the name just added, so a folded line extends that name's value.
void ReplyHeaders::add(const QString& name, const QString& value) {
  const auto found = _index.constFind(name);
  if (found == _index.constEnd()) {
    _last = _fields.size();
    _index.insert(name, _last);
    _fields.append({name, value});
    return;
  }
  _last = *found;
  // In place: a reply that repeats one name thousands of times stays linear.
  QString& old = _fields[_last].second;
  old.append(QLatin1String(", "));
  old.append(value);
}

// A folded line is joined to the value with one blank; with no header seen yet it is dropped.
void ReplyHeaders::continueLast(const QString& text) {
  if (_last < 0) return;
  QString& value = _fields[_last].second;
  value.append(QLatin1Char(' '));
  value.append(text);
}

std::optional<QString> ReplyHeaders::value(const QString& name) const {
  const auto found = _index.constFind(name);
  if (found == _index.constEnd()) return std::nullopt;
  return _fields.at(*found).second;
}

void ReplyHeaders::clear() {
  _fields.clear();
  _index.clear();
  _last = -1;
}

ReplyParser::ReplyParser(qint64 maxBodyBytes, bool keepBody, qsizetype maxHeadBytes)
    : _maxBodyBytes(std::max<qint64>(maxBodyBytes, 0)), _keepBody(keepBody), _maxHeadBytes(maxHeadBytes) {}

void ReplyParser::add(QByteArrayView bytes) {
  // A loop rather than a call per head: a read may hold many interim replies.
  while (!_headParsed) {
    // An empty read changes nothing, even before the head.
    if (bytes.isEmpty()) return;
    const std::optional<QByteArrayView> rest = takeHead(bytes);
    if (!rest) return;
    // Interim 1xx heads are dropped with their headers, and parsing goes on with the bytes after
    // them; 101 is refused, since the stream would stop being HTTP.
    if (_status >= 100 && _status <= 199) {
      if (_status == 101) throw ReplyFormatError(QStringLiteral("upgrade"));
      _headers.clear();
      bytes = *rest;
      continue;
    }
    _headParsed = true;
    chooseFraming();
    bytes = *rest;
  }
  // May be empty, for example when the whole read was the head.
  consume(bytes);
}

bool ReplyParser::closed() {
  if (_done) return true;
  // A body read until close ends only when the stream ends, so this marks it done; other framings
  // must already be done.
  if (_headParsed && _framing == Framing::untilClose) {
    _done = true;
    return true;
  }
  return false;
}

std::optional<QByteArrayView> ReplyParser::takeHead(QByteArrayView bytes) {
  const qsizetype windowSize = _maxHeadBytes + 4;  // the head and its terminator
  if (_head.isEmpty()) {
    // The whole head in this read: parsed in place, nothing copied.
    const QByteArrayView window = bytes.first(std::min(bytes.size(), windowSize));
    // In a read that holds the whole head, the terminator must start within the window.
    const qsizetype end = window.indexOf(kHeadEnd);
    if (end >= 0) {
      parseHead(bytes.first(end));
      return bytes.sliced(end + kHeadEnd.size());
    }
    // No terminator yet: at most the window is kept, so a long first read cannot grow the buffer
    // past it.
    _head = window.toByteArray();
  } else {
    // Only bytes within the window are kept: a head that runs past it fails
    // however its bytes arrive.
    const qsizetype old = _head.size();
    const qsizetype take = std::min(bytes.size(), windowSize - old);
    _head.append(bytes.first(take));
    // The search starts 3 bytes back, so a terminator split across reads, such as "\r\n\r"
    // followed by "\n", is still found.
    const qsizetype end = _head.indexOf(kHeadEnd, std::max<qsizetype>(old - 3, 0));
    if (end >= 0) {
      // The terminator was not in the old bytes, so it ends in the new ones.
      const qsizetype after = end + kHeadEnd.size() - old;
      // Emptying _head lets the next interim or final head start fresh.
      const QByteArray head = std::exchange(_head, {});
      parseHead(QByteArrayView(head).first(end));
      return bytes.sliced(after);
    }
  }
  if (!terminatorStillFits()) throw ReplyFormatError(QStringLiteral("head_too_large"));
  return std::nullopt;
}

bool ReplyParser::terminatorStillFits() const {
  const qsizetype size = _head.size();
  if (size <= _maxHeadBytes) return true;
  // With the head past its bound, only a tail starting at or before the bound that is a prefix of
  // the terminator can still complete it; with a bound of 8 and 10 bytes ending in "\r\n" at 8,
  // start 8 passes.
  for (qsizetype start = size - 3; start <= _maxHeadBytes; ++start) {
    if (kHeadEnd.startsWith(QByteArrayView(_head).sliced(start))) return true;
  }
  return false;
}

void ReplyParser::parseHead(QByteArrayView head) {
  // The head excludes the terminator; Latin-1 decoding accepts every byte.
  const QStringList lines = QString::fromLatin1(head).split(QStringLiteral("\r\n"));
  const std::optional<std::pair<int, int>> statusLine = parseStatusLine(lines.first());
  if (!statusLine) throw ReplyFormatError(QStringLiteral("status_line"));
  const auto [minor, status] = *statusLine;
  _status = status;
  _headers.clear();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString& line = lines.at(i);
    if (line.isEmpty()) continue;
    // A line starting with a blank or tab continues the last header; with no header yet it falls
    // through to the colon check.
    if ((line.at(0) == QLatin1Char(' ') || line.at(0) == QLatin1Char('\t')) && !_headers.isEmpty()) {
      _headers.continueLast(line.trimmed());
      continue;
    }
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // A missing colon or an empty name (colon at 0) fails the head.
    if (colon < 1) throw ReplyFormatError(QStringLiteral("header_line"));
    // Names are lower-cased, so lookups use lower-case names.
    _headers.add(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  const QString connection = _headers.value(QStringLiteral("connection")).value_or(QString()).toLower();
  // A substring test: under HTTP/1.1 "keep-alive, close" still closes, while HTTP/1.0 stays open
  // only when keep-alive is named.
  _keepAlive = minor == 1 ? !connection.contains(QLatin1String("close"))
                          : connection.contains(QLatin1String("keep-alive"));
}

void ReplyParser::chooseFraming() {
  // 204 and 304 carry no body, so the reply is done at once and any later bytes count as extra.
  if (_status == 204 || _status == 304) {
    _framing = Framing::none;
    _done = true;
    return;
  }
  if (const auto encoding = _headers.value(QStringLiteral("transfer-encoding"))) {
    // Transfer-Encoding takes precedence over Content-Length, and only the last coding decides:
    // "gzip, chunked" is chunked, "chunked, gzip" is read until close.
    const QString last = encoding->section(QLatin1Char(','), -1).trimmed().toLower();
    _framing = last == QLatin1String("chunked") ? Framing::chunked : Framing::untilClose;
  } else if (const auto length = _headers.value(QStringLiteral("content-length"))) {
    QSet<QString> values;
    // Repeats of one value, like "5, 5", collapse and are accepted; "5, 6" leaves two values and
    // fails.
    for (const QString& item : length->split(QLatin1Char(','))) values.insert(item.trimmed());
    const std::optional<qint64> count =
        values.size() == 1 ? parseCount(*values.constBegin(), 10) : std::optional<qint64>();
    if (!count) throw ReplyFormatError(QStringLiteral("content_length"));
    // A declared length over the limit fails before any body byte is read.
    if (*count > _maxBodyBytes) throw ToolsError(ToolsErrorKind::invalidResponse, QStringLiteral("body_too_large"));
    _framing = Framing::length;
    _remaining = *count;
    if (_remaining == 0) _done = true;
  } else {
    _framing = Framing::untilClose;
  }
  if (_framing == Framing::untilClose) _keepAlive = false;
}

void ReplyParser::consume(QByteArrayView bytes) {
  while (!bytes.isEmpty()) {
    // Bytes after a finished reply are recorded, not refused; they mean the reply ended with more
    // data behind it.
    if (_done || _framing == Framing::none) {
      _extraBytesSeen = true;
      return;
    }
    if (_framing == Framing::untilClose) {
      emitBody(bytes);
      return;
    }
    const bool inData = _framing == Framing::length || _chunkStep == ChunkStep::data;
    if (inData) {
      // For a length framing _remaining is the whole body, for chunks the current chunk; the cast
      // is exact since the result is at most bytes.size().
      const qsizetype n = static_cast<qsizetype>(std::min<qint64>(_remaining, bytes.size()));
      emitBody(bytes.first(n));
      bytes = bytes.sliced(n);
      _remaining -= n;
      if (_remaining == 0) {
        if (_framing == Framing::length) {
          _done = true;
        } else {
          _chunkStep = ChunkStep::dataEnd;
        }
      }
      continue;
    }
    const std::optional<QString> line = readLine(bytes);
    if (!line) return;
    switch (_chunkStep) {
      case ChunkStep::size: {
        // Extensions after ';' are ignored: "1A;x=y" gives 26.
        const std::optional<qint64> size = parseCount(line->section(QLatin1Char(';'), 0, 0).trimmed(), 16);
        if (!size) throw ReplyFormatError(QStringLiteral("chunk_size"));
        _remaining = *size;
        // A zero-size chunk ends the data; trailer lines are then skipped until the empty line.
        _chunkStep = *size == 0 ? ChunkStep::trailers : ChunkStep::data;
        break;
      }
      case ChunkStep::dataEnd:
        // Each chunk's data must be followed by an empty line, that is a bare CRLF once the '\r'
        // is trimmed.
        if (!line->isEmpty()) throw ReplyFormatError(QStringLiteral("chunk_end"));
        _chunkStep = ChunkStep::size;
        break;
      case ChunkStep::trailers:
        if (line->isEmpty()) _done = true;
        break;
      case ChunkStep::data:
        break;  // handled above
    }
  }
}

std::optional<QString> ReplyParser::readLine(QByteArrayView& bytes) {
  // A line can span reads; its bytes gather in _line until a '\n' arrives.
  const qsizetype feed = bytes.indexOf('\n');
  const qsizetype taken = feed < 0 ? bytes.size() : feed;
  // Checked before anything is appended: the buffer never passes the bound.
  if (_line.size() + taken > kMaxLineBytes) throw ReplyFormatError(QStringLiteral("line_too_long"));
  _line.append(bytes.first(taken));
  if (feed < 0) {
    bytes = {};
    return std::nullopt;
  }
  bytes = bytes.sliced(feed + 1);
  const QString text = trimmedRight(QString::fromLatin1(_line));
  _line.clear();
  return text;
}

void ReplyParser::emitBody(QByteArrayView bytes) {
  // Written as a subtraction so that adding to _bodyBytes cannot overflow; bytes are counted even
  // when the body is not kept.
  if (bytes.size() > _maxBodyBytes - _bodyBytes) {
    throw ToolsError(ToolsErrorKind::invalidResponse, QStringLiteral("body_too_large"));
  }
  _bodyBytes += bytes.size();
  if (_keepBody) _body.append(bytes);
}

}  // namespace ostrel::ui::tools
