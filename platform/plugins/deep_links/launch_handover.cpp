/*
 * Implements the launch hand-over between processes. EncodeLaunch and DecodeLaunch define the
 * length-prefixed wire form. SendLaunch is the blocking client: it connects, writes one launch and
 * waits for the three-byte acknowledgement. LaunchReceiver is the event-driven server; each
 * accepted connection keeps its bytes so far in a dynamic property, and every read re-decodes that
 * whole buffer, so a launch may arrive in any number of pieces. The handler sees a launch only
 * after its acknowledgement was flushed to a sender that is still connected.
 */
#include "platform/plugins/deep_links/launch_handover.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include "platform/window/named_mutex.h"

namespace ostrel::platform::plugins {
namespace {

constexpr char kMagic[] = "OSTL";
constexpr char kAck[] = "OK\n";
constexpr std::size_t kAckSize = 3;
constexpr char kBufferProperty[] = "ostrelLaunchBuffer";

// Big-endian: 258 is written as the bytes 00 00 01 02.
void PutU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xFF));
  out.push_back(static_cast<char>((v >> 16) & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

// Each byte is widened through unsigned char, so values of 0x80 and above do not sign-extend. The
// caller must make sure four bytes exist at `at`.
std::uint32_t GetU32(const std::string& in, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(in[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 3]));
}

}  // namespace

std::filesystem::path HandOverSocketPath() {
  const auto folder = window::SessionRuntimeDir();
  // An empty path, returned when there is no runtime folder, makes both SendLaunch and Listen
  // fail.
  return folder.empty() ? std::filesystem::path{} : folder / "Ostrel.App.HandOver.5d0c8a8e";
}

// Example: {"ab"} becomes 'OSTL', 00 00 00 01, 00 00 00 02, 'a', 'b', 14 bytes in all; the magic
// array's terminating zero is not sent.
std::string EncodeLaunch(const std::vector<std::string>& arguments) {
  std::string out(kMagic, 4);
  PutU32(out, static_cast<std::uint32_t>(arguments.size()));
  for (const auto& argument : arguments) {
    PutU32(out, static_cast<std::uint32_t>(argument.size()));
    out += argument;
  }
  return out;
}

DecodedLaunch DecodeLaunch(const std::string& buffer) {
  // A default result has status NeedMore, so each plain `return result` below asks for more bytes.
  DecodedLaunch result;
  const auto bad = [] { return DecodedLaunch{DecodedLaunch::Status::Bad, {}}; };
  if (buffer.size() > kMaxLaunchBytes) return bad();
  // Only as many magic bytes as exist are compared: 'OS' and an empty buffer need more, while 'X'
  // is Bad at once.
  if (buffer.compare(0, std::min<std::size_t>(buffer.size(), 4), kMagic, std::min<std::size_t>(buffer.size(), 4)) != 0) {
    return bad();
  }
  if (buffer.size() < 8) return result;
  const std::uint32_t count = GetU32(buffer, 4);
  if (count > kMaxLaunchArguments) return bad();
  std::size_t at = 8;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (buffer.size() < at + 4) return result;
    const std::uint32_t length = GetU32(buffer, at);
    at += 4;
    // A declared length of 0x7fffffff fails here at once, instead of waiting for bytes that may
    // never come.
    if (length > kMaxLaunchBytes) return bad();
    if (buffer.size() < at + length) return result;
    result.arguments.emplace_back(buffer, at, length);
    at += length;
  }
  if (buffer.size() != at) return bad();  // one launch per connection
  result.status = DecodedLaunch::Status::Done;
  return result;
}

bool SendLaunch(const std::filesystem::path& socket, const std::vector<std::string>& arguments,
                std::chrono::milliseconds timeout) {
  if (socket.empty()) return false;
  const std::string message = EncodeLaunch(arguments);
  // A launch the receiver would reject as Bad is not sent at all.
  if (message.size() > kMaxLaunchBytes) return false;
  QLocalSocket connection;
  connection.connectToServer(QString::fromStdString(socket.string()));
  // The same limit applies to each wait separately, so the whole call can take longer than
  // `timeout`.
  const int limit = static_cast<int>(timeout.count());
  if (!connection.waitForConnected(limit)) return false;
  connection.write(message.data(), static_cast<qint64>(message.size()));
  if (!connection.waitForBytesWritten(limit)) return false;
  QByteArray answer;
  // Reads until three bytes have come or a wait fails; the answer must equal 'OK\n' exactly.
  while (answer.size() < static_cast<qsizetype>(kAckSize)) {
    if (connection.bytesAvailable() == 0 && !connection.waitForReadyRead(limit)) break;
    answer += connection.readAll();
  }
  connection.abort();
  return answer == QByteArray(kAck);
}

LaunchReceiver::LaunchReceiver(std::filesystem::path socket, Handler handler, QObject* parent)
    : QObject(parent), socket_(std::move(socket)), handler_(std::move(handler)), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &LaunchReceiver::Accept);
}

LaunchReceiver::~LaunchReceiver() {
  server_->close();
}

bool LaunchReceiver::Listen() {
  if (socket_.empty()) return false;
  const QString name = QString::fromStdString(socket_.string());
  // Only the instance holding the session's lock registers this plug-in, so
  // a file already there was left by one that ended.
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

void LaunchReceiver::Accept() {
  // Drains every pending connection. Each connection is owned by the receiver and deleted after it
  // disconnects.
  while (QLocalSocket* connection = server_->nextPendingConnection()) {
    connection->setParent(this);
    connection->setProperty(kBufferProperty, QByteArray());
    // The timer starts once, at accept, and reads never restart it, so the whole launch must
    // arrive within idleLimit_ (5000 ms by default). As the connection's child, the timer is
    // destroyed with it.
    auto* idle = new QTimer(connection);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, connection, [connection] { connection->abort(); });
    idle->start(idleLimit_);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] { Read(connection); });
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    // Bytes that arrived before readyRead was connected are read now.
    if (connection->bytesAvailable() > 0) Read(connection);
  }
}

void LaunchReceiver::Read(QLocalSocket* connection) {
  QByteArray buffer = connection->property(kBufferProperty).toByteArray();
  buffer += connection->readAll();
  connection->setProperty(kBufferProperty, buffer);
  const DecodedLaunch launch = DecodeLaunch(buffer.toStdString());
  switch (launch.status) {
    case DecodedLaunch::Status::NeedMore:
      return;
    case DecodedLaunch::Status::Bad:
      connection->abort();
      return;
    case DecodedLaunch::Status::Done: {
      connection->setProperty(kBufferProperty, QByteArray());
      // Acknowledged first: a sender that already gave up (and will try
      // again) makes the write fail, and its launch is not passed on twice.
      connection->write(kAck, kAckSize);
      const bool acknowledged = connection->flush() && connection->state() == QLocalSocket::ConnectedState;
      if (!acknowledged) {
        connection->abort();
        return;
      }
      if (handler_) handler_(launch.arguments);
      // Disconnecting rather than aborting lets the acknowledgement drain first; the disconnected
      // signal then deletes the connection.
      connection->disconnectFromServer();
      return;
    }
  }
}

}  // namespace ostrel::platform::plugins
