/*
 * Runs the probe worker: messages on its port are decoded as command lists, request commands are
 * checked item by item into a ToolsRequest and handed to the InlineProbeHost, and each outcome is
 * flattened into a reply list posted on the reply port given at start. Request handling is a
 * coroutine, so several requests can be in flight and replies go out in the order they end. The
 * isolate owns a standard thread that builds the worker through probeIsolateMain, runs a
 * QEventLoop until a close command or the destructor quits it, then marks itself finished under
 * the mutex so that wait() and startError() can read the outcome.
 */
#include "ui/tools/probe_worker.h"

#include <QEventLoop>
#include <QSslCertificate>
#include <QTimer>
#include <QVariantMap>

#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

// Only integer meta types count: a Double such as 1.0 is refused, so a command number or id sent
// as a floating value is ignored rather than truncated.
bool isInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

// A timeout may be sent as an integer or a floating value, e.g. 5 or 0.5.
bool isNumber(const QVariant& value) {
  return isInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// A short command list becomes an ArgumentError naming the missing index; since readRequest
// fetches indexes 2 to 6 in order, [0, 8, url] fails at index 3.
QVariant item(const QVariantList& command, qsizetype index) {
  if (index >= command.size()) throw ArgumentError("command item " + std::to_string(index) + " missing");
  return command.at(index);
}

// All five items are fetched before any type is checked, so a missing item is reported ahead of a
// wrong type. Headers may arrive as a map or a hash; either way they are appended in the key order
// of the converted QVariantMap.
ToolsRequest readRequest(const QVariantList& command) {
  const QVariant url = item(command, 2);
  const QVariant headers = item(command, 3);
  const QVariant timeout = item(command, 4);
  const QVariant maxBody = item(command, 5);
  const QVariant keepBody = item(command, 6);
  if (url.typeId() != QMetaType::QString || !isNumber(timeout) || !isInteger(maxBody) ||
      keepBody.typeId() != QMetaType::Bool ||
      (headers.typeId() != QMetaType::QVariantMap && headers.typeId() != QMetaType::QVariantHash)) {
    throw ArgumentError("command item of the wrong type");
  }
  ToolsRequest request;
  request.url = QUrl(url.toString(), QUrl::StrictMode);
  if (!request.url.isValid() || request.url.isRelative()) throw UrlError("unparsable URL");
  const QVariantMap fields = headers.toMap();
  for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
    if (it.value().typeId() != QMetaType::QString) throw ArgumentError("header value is not text");
    request.headers.append({it.key(), it.value().toString()});
  }
  request.timeoutSeconds = timeout.toDouble();
  request.maxBodyBytes = maxBody.toLongLong();
  request.keepBody = keepBody.toBool();
  return request;
}

// Used for every optional reply item: an engaged optional gives its value, an empty one a null
// QVariant.
QVariant optionalItem(const auto& value) { return value ? QVariant(*value) : QVariant(); }

// The default roots plus `bytes`' certificates, PEM or DER.
QSslConfiguration trustWith(const QByteArray& bytes) {
  // PEM is tried first; only when it yields nothing are the bytes read as DER, and null entries
  // are dropped before deciding that the bytes held no certificate.
  QList<QSslCertificate> extra = QSslCertificate::fromData(bytes, QSsl::Pem);
  if (extra.isEmpty()) extra = QSslCertificate::fromData(bytes, QSsl::Der);
  extra.removeIf([](const QSslCertificate& certificate) { return certificate.isNull(); });
  if (extra.isEmpty()) throw ArgumentError("the certificate bytes hold no certificate");
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Set as a whole: added certificates alone would end the loading of the
  // system's roots on demand.
  config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
  return config;
}

}  // namespace

ProbeWorker::ProbeWorker(PortHandle replyPort, std::optional<QSslConfiguration> tls)
    : _reply(std::move(replyPort)), _host(std::move(tls)) {
  // Messages posted to the worker's own port reach onMessage on this thread; the reply port and
  // the trust stay fixed for the worker's life.
  connect(&_port, &MessagePort::received, this, &ProbeWorker::onMessage);
}

void ProbeWorker::onMessage(const QVariant& message) {
  // Anything but a list whose first item is an integer is dropped silently, as are unknown command
  // numbers, so a malformed message never produces a reply.
  if (message.typeId() != QMetaType::QVariantList) return;
  const QVariantList command = message.toList();
  if (command.isEmpty() || !isInteger(command.first())) return;
  switch (command.first().toLongLong()) {
    case static_cast<int>(ProbeCommand::request):
      handleRequest(command);  // runs on; its reply goes out when it ends
      break;
    case static_cast<int>(ProbeCommand::abort):
      _host.abort();
      break;
    case static_cast<int>(ProbeCommand::close):
      shutDown();
      break;
    default:
      break;
  }
}

QCoro::Task<void> ProbeWorker::handleRequest(QVariantList command) {
  // Without an integer id at index 1 no reply could name the request, so the command is dropped.
  // Every other outcome gives exactly one reply: a response, the ToolsError fields, a
  // RawProbeFailure code, or the kind name of any other exception.
  if (command.size() < 2 || !isInteger(command.at(1))) co_return;
  const qint64 id = command.at(1).toLongLong();
  const PortHandle reply = _reply;  // the worker may be gone when the request ends
  QVariantList answer;
  try {
    ToolsRequest request = readRequest(command);
    QCoro::Task<ToolsResponse> getting = _host.get(std::move(request));
    const ToolsResponse response = co_await getting;
    QVariantMap headers;
    // Inserting into a map means a later entry with the same name would replace an earlier one.
    for (const auto& [name, value] : response.headers) headers.insert(name, value);
    answer = {static_cast<int>(ProbeReply::response), id, response.status, headers, response.body,
              response.bodyBytes, response.timeToFirstByte, response.reused, optionalItem(response.localPort)};
  } catch (const ToolsError& error) {
    answer = {static_cast<int>(ProbeReply::toolsError), id, static_cast<int>(error.kind()),
              optionalItem(error.detail()), optionalItem(error.detailNumber()),
              optionalItem(error.retryAfterSeconds())};
  } catch (const RawProbeFailure& failure) {
    answer = {static_cast<int>(ProbeReply::failure), id, failure.code()};
  } catch (...) {
    answer = {static_cast<int>(ProbeReply::failure), id, failureKindName(std::current_exception())};
  }
  reply.post(answer);
}

void ProbeWorker::shutDown() {
  // The port is closed first, so commands queued behind the close, such as a request posted right
  // after it, are never handled; closing the host then cancels what is in flight, whose replies
  // still go out.
  _port.close();
  _host.close();
  // Ends the worker's loop once this command's handling is over.
  QTimer::singleShot(0, this, [] { QThread::currentThread()->quit(); });
}

std::unique_ptr<ProbeWorker> probeIsolateMain(const QVariantList& startArguments) {
  // The reply port must be the first argument and valid; the certificate bytes are optional and a
  // null second item means none. The worker's port is posted only after every check passes, so a
  // refused start sends nothing.
  if (startArguments.isEmpty() || !startArguments.first().canConvert<PortHandle>()) {
    throw ArgumentError("no reply port");
  }
  const PortHandle reply = startArguments.first().value<PortHandle>();
  if (!reply.isValid()) throw ArgumentError("no reply port");
  std::optional<QSslConfiguration> tls;
  if (startArguments.size() > 1 && !startArguments.at(1).isNull()) {
    if (startArguments.at(1).typeId() != QMetaType::QByteArray) throw ArgumentError("certificates are not bytes");
    tls = trustWith(startArguments.at(1).toByteArray());
  }
  auto worker = std::make_unique<ProbeWorker>(reply, std::move(tls));
  reply.post(QVariant::fromValue(worker->port()));
  return worker;
}

ProbeIsolate::ProbeIsolate(QVariantList startArguments) : _startArguments(std::move(startArguments)) {}

ProbeIsolate::~ProbeIsolate() {
  {
    // The loop's thread stays while the lock is held (it lets go of it only
    // under the lock).
    std::lock_guard lock(_mutex);
    // Set before quitting, so a run() that has not yet entered its loop sees the flag and never
    // calls exec.
    _stopping = true;
    if (_loop != nullptr) _loop->quit();
  }
  if (_thread.joinable()) _thread.join();
}

void ProbeIsolate::start() {
  // Only the first call starts a thread; later calls do nothing, even after it ended, because the
  // thread stays joinable until the destructor joins it.
  if (!_thread.joinable()) _thread = std::thread([this] { run(); });
}

bool ProbeIsolate::wait(int milliseconds) {
  std::unique_lock lock(_mutex);
  // Returns at once when run() has already finished; the predicate also guards against spurious
  // wakeups.
  return _ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _finished; });
}

QString ProbeIsolate::startError() const {
  std::lock_guard lock(_mutex);
  return _startError;
}

void ProbeIsolate::run() {
  QEventLoop loop;  // first: the worker's sockets need the thread's event dispatcher
  std::unique_ptr<ProbeWorker> worker;
  try {
    // A refused start is recorded as the exception's text; the worker stays null and the loop
    // below is skipped.
    worker = probeIsolateMain(_startArguments);
  } catch (const std::exception& error) {
    std::lock_guard lock(_mutex);
    _startError = QString::fromUtf8(error.what());
  }
  bool looping = false;
  {
    std::lock_guard lock(_mutex);
    // Checked together with publishing _loop under one lock, so a destructor running at the same
    // time either finds _loop and quits it or has already set _stopping.
    looping = worker != nullptr && !_stopping;
    if (looping) _loop = QThread::currentThread();
  }
  // A close command quits the thread's loop, as does the destructor.
  if (looping) loop.exec();
  // The worker and its sockets are destroyed on their own thread, before _finished is set.
  worker.reset();
  std::lock_guard lock(_mutex);
  // Cleared under the lock before notifying, so the destructor never calls quit on a thread whose
  // loop has ended.
  _loop = nullptr;
  _finished = true;
  _ended.notify_all();
}

}  // namespace ostrel::ui::tools
