// The probe worker's message ports: a port receives in the thread that owns
// it, and a handle to it posts from any thread. Messages are QVariants; a
// handle travels inside a message as a QVariant of its own.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <deque>
#include <memory>
#include <mutex>

namespace ostrel::ui::tools {

class MessagePort;

// Posts to one port from any thread; a message to a closed or deleted port is
// dropped. Copies reach the same port.
class PortHandle {
 public:
  PortHandle() = default;
  // Queued into the port's thread, where it arrives as `received`.
  void post(const QVariant& message) const;
  bool isValid() const { return _core != nullptr; }
  bool operator==(const PortHandle& other) const { return _core == other._core; }

 private:
  friend class MessagePort;
  // The messages wait here, under a lock of the standard library, and the
  // port's thread is only woken to take them: what one thread wrote is handed
  // to the other through that lock alone, never through a closure that Qt's
  // queue carries (its own locks are invisible to the thread sanitizer).
  struct Core {
    std::mutex mutex;
    MessagePort* port = nullptr;  // cleared under the lock when the port closes
    std::deque<QVariant> waiting;
  };
  std::shared_ptr<Core> _core;
};

class MessagePort : public QObject {
  Q_OBJECT

 public:
  explicit MessagePort(QObject* parent = nullptr);
  ~MessagePort() override;

  PortHandle handle() const;
  void post(const QVariant& message) const { handle().post(message); }
  // From now on nothing arrives, not even what was posted before.
  void close();
  bool isClosed() const { return _closed; }

 signals:
  void received(const QVariant& message);

 private:
  friend class PortHandle;
  // Delivers what waits, in the order it was posted.
  Q_INVOKABLE void deliverWaiting();

  PortHandle _handle;
  bool _closed = false;
};

}  // namespace ostrel::ui::tools

Q_DECLARE_METATYPE(ostrel::ui::tools::PortHandle)
