// The probe worker: a background worker with an event loop of its own that
// takes GET requests over a message port and answers each on the reply port
// it was started with. It shares nothing with the rest of the application.
//
// Start arguments: [reply port (a PortHandle), extra trusted certificates
// (PEM or DER bytes, optional)]. Its first message is its own port; then one
// reply per request, in the order the requests end:
//   commands: [0, id, url, headers, timeout s, max body bytes, keep body]
//             [1] abort what is in flight; [2] close the worker for good
//   replies:  [0, id, status, headers, body, body bytes, time to first byte s,
//              reused, local port]
//             [1, id, ToolsErrorKind index, detail, detail number, retry-after]
//             [2, id, failure code]
// Absent items are null QVariants, so every item keeps its place.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariant>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <qcoro/qcorotask.h>

#include "ui/tools/message_port.h"
#include "ui/tools/probe_host.h"

namespace ostrel::ui::tools {

enum class ProbeCommand { request = 0, abort = 1, close = 2 };
enum class ProbeReply { response = 0, toolsError = 1, failure = 2 };

class ProbeWorker : public QObject {
  Q_OBJECT

 public:
  ProbeWorker(PortHandle replyPort, std::optional<QSslConfiguration> tls);

  PortHandle port() const { return _port.handle(); }

 private:
  void onMessage(const QVariant& message);
  QCoro::Task<void> handleRequest(QVariantList command);
  void shutDown();

  MessagePort _port;
  PortHandle _reply;
  InlineProbeHost _host;
};

// The worker's entry, run on the thread that is to be the worker: reads the
// start arguments, sets the worker up in this thread and sends its port. The
// thread's event loop then runs it until a close command ends the loop; the
// caller keeps the worker until then.
// Throws `ArgumentError` without a reply port or when certificate bytes hold
// no certificate; nothing is sent then.
std::unique_ptr<ProbeWorker> probeIsolateMain(const QVariantList& startArguments);

// A thread that runs the worker's entry and then its event loop. A thread of
// the standard library, joined by the destructor: what the thread touched is
// ordered before the isolate goes, visibly to the thread sanitizer too.
class ProbeIsolate {
 public:
  explicit ProbeIsolate(QVariantList startArguments);
  // Ends the loop, closed or not, and waits for the thread.
  ~ProbeIsolate();
  ProbeIsolate(const ProbeIsolate&) = delete;
  ProbeIsolate& operator=(const ProbeIsolate&) = delete;

  void start();
  // Whether the thread ended within `milliseconds`.
  bool wait(int milliseconds);
  // Why the entry refused to start, once the thread has finished; else empty.
  QString startError() const;

 private:
  void run();

  const QVariantList _startArguments;
  mutable std::mutex _mutex;
  std::condition_variable _ended;
  QString _startError;
  QThread* _loop = nullptr;  // Qt's face of the thread while its loop may run
  bool _stopping = false;
  bool _finished = false;
  std::thread _thread;
};

}  // namespace ostrel::ui::tools
