// The probe worker's message ports: a port receives in the thread that owns
// it, and a handle to it posts from any thread. Messages are QVariants; a
// handle travels inside a message as a QVariant of its own.
#pragma once

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QVariant>
#include <memory>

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
  struct Core {
    QMutex mutex;
    MessagePort* port = nullptr;  // cleared under the lock when the port closes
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
  void deliver(const QVariant& message);

  PortHandle _handle;
  bool _closed = false;
};

}  // namespace ostrel::ui::tools

Q_DECLARE_METATYPE(ostrel::ui::tools::PortHandle)
