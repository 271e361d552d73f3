// Observable values and one-off event streams: small QObjects whose signals the
// screens and the desktop shell connect to. Listeners run synchronously on the
// emitting (UI) thread.
#pragma once

#include <QObject>
#include <functional>
#include <utility>

namespace ostrel::ui {

class Observable : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void changed();
};

// A value that announces each change with `changed`; setting an equal value is
// silent unless it is announced on purpose (announce()).
template <class T>
class ObservableValue : public Observable {
 public:
  explicit ObservableValue(T initial = T{}, QObject* parent = nullptr)
      : Observable(parent), _value(std::move(initial)) {}

  const T& value() const { return _value; }

  void setValue(T value) {
    if (value == _value) return;
    _value = std::move(value);
    emit changed();
  }

  // Sets the value and tells the listeners even when it equals the old one
  // (a new list that happens to hold the same entries still counts as news).
  void announce(T value) {
    _value = std::move(value);
    emit changed();
  }

  // Calls `listener` with the new value on each change while `context` lives.
  QMetaObject::Connection listen(QObject* context, std::function<void(const T&)> listener) {
    return connect(this, &Observable::changed, context,
                   [this, listener = std::move(listener)] { listener(_value); });
  }

 private:
  T _value;
};

class EventStreamBase : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Ends the stream: every listener is dropped, and later events and
  // listeners are ignored.
  void close() {
    _closed = true;
    disconnect(this, &EventStreamBase::fired, nullptr, nullptr);
  }
  bool isClosed() const { return _closed; }

 signals:
  // Carries a pointer to the event, valid only during the emission.
  void fired(const void* event);

 protected:
  bool _closed = false;
};

// A broadcast stream of one-off events: every listener connected at the time
// of add() receives the event once; nothing is kept for later listeners. T
// may be a polymorphic base: listeners then receive the derived event.
template <class T>
class EventStream : public EventStreamBase {
 public:
  using EventStreamBase::EventStreamBase;

  void add(const T& event) {
    if (!_closed) emit fired(&event);
  }

  // No connection once the stream is closed.
  QMetaObject::Connection listen(QObject* context, std::function<void(const T&)> listener) {
    if (_closed) return {};
    return connect(
        this, &EventStreamBase::fired, context,
        [listener = std::move(listener)](const void* event) { listener(*static_cast<const T*>(event)); },
        Qt::DirectConnection);
  }
};

}  // namespace ostrel::ui
