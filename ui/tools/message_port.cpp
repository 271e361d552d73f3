#include "ui/tools/message_port.h"

#include <QPointer>
#include <utility>

namespace ostrel::ui::tools {

void PortHandle::post(const QVariant& message) const {
  if (!_core) return;
  std::lock_guard lock(_core->mutex);
  MessagePort* port = _core->port;
  if (!port) return;
  _core->waiting.push_back(message);
  // One wake-up for all that waits. Invoked by name, so Qt's queue carries
  // nothing of ours; the port cannot go while the lock is held, and its
  // destruction drops a wake-up not yet delivered.
  if (_core->waiting.size() == 1) QMetaObject::invokeMethod(port, "deliverWaiting", Qt::QueuedConnection);
}

MessagePort::MessagePort(QObject* parent) : QObject(parent) {
  _handle._core = std::make_shared<PortHandle::Core>();
  _handle._core->port = this;
}

MessagePort::~MessagePort() { close(); }

PortHandle MessagePort::handle() const { return _handle; }

void MessagePort::close() {
  if (_closed) return;
  _closed = true;
  std::lock_guard lock(_handle._core->mutex);
  _handle._core->port = nullptr;
  _handle._core->waiting.clear();
}

void MessagePort::deliverWaiting() {
  // One at a time, so that a receiver that runs a nested loop still sees the
  // messages in order; a receiver may close or delete the port.
  QPointer<MessagePort> self(this);
  while (self && !_closed) {
    QVariant message;
    {
      std::lock_guard lock(_handle._core->mutex);
      if (_handle._core->waiting.empty()) return;
      message = std::move(_handle._core->waiting.front());
      _handle._core->waiting.pop_front();
    }
    emit received(message);
  }
}

}  // namespace ostrel::ui::tools
