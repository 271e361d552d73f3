// The incremental reader of one HTTP/1.0 or HTTP/1.1 reply as its bytes
// arrive in pieces of any size: the head (with interim 1xx replies skipped),
// then the body by its framing. The body is always counted and kept only when
// asked, so a speed test can read large bodies without holding them. Buffers
// are bounded: the head to its first 32768 bytes and a chunk or trailer line
// to 8192 bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace ostrel::ui::tools {

// A reply that breaks the format; `code` says how ("status_line", "chunk_end", …).
class ReplyFormatError : public std::exception {
 public:
  explicit ReplyFormatError(QString code) : _code(std::move(code)), _what(_code.toStdString()) {}
  const QString& code() const { return _code; }
  const char* what() const noexcept override { return _what.c_str(); }

 private:
  QString _code;
  std::string _what;
};

// A reply's header fields by lower-case name, in the order first seen; a name
// given again holds both values joined by ", ".
class ReplyHeaders {
 public:
  void add(const QString& name, const QString& value);
  // Continues the last field added with a folded line.
  void continueLast(const QString& text);
  std::optional<QString> value(const QString& name) const;
  const QList<std::pair<QString, QString>>& fields() const { return _fields; }
  bool isEmpty() const { return _fields.isEmpty(); }
  void clear();

 private:
  QList<std::pair<QString, QString>> _fields;
  QHash<QString, qsizetype> _index;
  qsizetype _last = -1;
};

class ReplyParser {
 public:
  enum class Framing { none, length, chunked, untilClose };
  enum class ChunkStep { size, data, dataEnd, trailers };

  static constexpr qsizetype kMaxHeadBytes = 32768;
  static constexpr qsizetype kMaxLineBytes = 8192;

  // `maxHeadBytes`: the bound of the head, kMaxHeadBytes unless a reader
  // needs another.
  ReplyParser(qint64 maxBodyBytes, bool keepBody, qsizetype maxHeadBytes = kMaxHeadBytes);

  // Takes the next bytes of the stream. Throws `ReplyFormatError`, or
  // `ToolsError` invalidResponse "body_too_large" past the maximum body bytes;
  // the parser is not used after a throw.
  void add(QByteArrayView bytes);
  // Whether the stream may end now; a body framed by the end becomes done.
  bool closed();
  QByteArray takeBody() { return std::exchange(_body, {}); }

  bool headParsed() const { return _headParsed; }
  bool done() const { return _done; }
  bool extraBytesSeen() const { return _extraBytesSeen; }
  int status() const { return _status; }
  bool keepAlive() const { return _keepAlive; }
  const ReplyHeaders& headers() const { return _headers; }
  qint64 bodyBytes() const { return _bodyBytes; }
  Framing framing() const { return _framing; }
  ChunkStep chunkStep() const { return _chunkStep; }
  // What is buffered of an unfinished head and of an unfinished line.
  qsizetype bufferedHeadBytes() const { return _head.size(); }
  qsizetype bufferedLineBytes() const { return _line.size(); }

 private:
  // The head's end searched in the buffered bytes and `bytes`; answers the
  // bytes after the terminator, or nothing while the head goes on.
  std::optional<QByteArrayView> takeHead(QByteArrayView bytes);
  bool terminatorStillFits() const;
  void parseHead(QByteArrayView head);
  void chooseFraming();
  void consume(QByteArrayView bytes);
  std::optional<QString> readLine(QByteArrayView& bytes);
  void emitBody(QByteArrayView bytes);

  qint64 _maxBodyBytes;
  bool _keepBody;
  qsizetype _maxHeadBytes;
  QByteArray _head;
  bool _headParsed = false;
  bool _done = false;
  bool _extraBytesSeen = false;
  int _status = 0;
  bool _keepAlive = false;
  ReplyHeaders _headers;
  QByteArray _body;
  qint64 _bodyBytes = 0;
  Framing _framing = Framing::none;
  qint64 _remaining = 0;
  ChunkStep _chunkStep = ChunkStep::size;
  QByteArray _line;
};

}  // namespace ostrel::ui::tools
