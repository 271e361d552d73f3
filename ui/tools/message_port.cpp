#include "ui/tools/message_port.h"

#include <QMutexLocker>

namespace ostrel::ui::tools {

void PortHandle::post(const QVariant& message) const {
  if (!_core) return;
  QMutexLocker lock(&_core->mutex);
  MessagePort* port = _core->port;
  if (!port) return;
  // With the port as context the call is dropped should the port go first.
  QMetaObject::invokeMethod(port, [port, message] { port->deliver(message); }, Qt::QueuedConnection);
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
  QMutexLocker lock(&_handle._core->mutex);
  _handle._core->port = nullptr;
}

void MessagePort::deliver(const QVariant& message) {
  if (!_closed) emit received(message);
}

}  // namespace ostrel::ui::tools
