/*
 * Checks the observable types: that a value announces only real changes unless an equal value is
 * announced on purpose, that an event stream reaches only the listeners alive when an event is
 * added, and that a closed stream delivers nothing and refuses new listeners.
 */
#include "ui/foundation/observable.h"

#include <QString>
#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(ObservableTest, ValueAnnouncesOnlyRealChanges) {
  ObservableValue<QString> phase(QStringLiteral("disconnected"));
  QObject context;
  QStringList seen;
  int notices = 0;
  phase.listen(&context, [&](const QString& value) { seen << value; });
  QObject::connect(&phase, &Observable::changed, [&] { ++notices; });

  phase.setValue("connecting");
  // This value equals the current one, so setValue returns early and neither listener hears it;
  // three calls give two notices.
  phase.setValue("connecting");
  phase.setValue("connected");
  EXPECT_EQ(seen, (QStringList{"connecting", "connected"}));
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(phase.value(), "connected");

  phase.announce("connected");  // an equal value announced on purpose
  EXPECT_EQ(seen, (QStringList{"connecting", "connected", "connected"}));
  EXPECT_EQ(notices, 3);
}

TEST(ObservableTest, EventStreamReachesCurrentListenersOnceAndStopsWithContext) {
  struct Event {
    QString reason;
  };
  EventStream<Event> events;
  QStringList first;
  QStringList second;
  auto context = std::make_unique<QObject>();
  events.listen(context.get(), [&](const Event& e) { first << e.reason; });
  // Only the first listener hears "early": `other` connects afterwards, and nothing is kept for
  // later listeners.
  events.add({"early"});
  QObject other;
  events.listen(&other, [&](const Event& e) { second << e.reason; });
  events.add({"device_limit"});
  // Destroying the context drops its connection, so "session_expired" reaches only the second
  // listener.
  context.reset();
  events.add({"session_expired"});

  EXPECT_EQ(first, (QStringList{"early", "device_limit"}));
  EXPECT_EQ(second, (QStringList{"device_limit", "session_expired"}));
}

TEST(ObservableTest, ClosedEventStreamDeliversNothingAndTakesNoListener) {
  struct Base {
    virtual ~Base() = default;
  };
  struct Derived : Base {
    int code = 7;
  };
  EventStream<Base> events;
  QObject context;
  QList<int> seen;
  // The listener gets the Derived object through a Base reference, so the dynamic_cast succeeds
  // and yields 7.
  events.listen(&context, [&](const Base& e) { seen << dynamic_cast<const Derived&>(e).code; });
  events.add(Derived{});
  events.close();
  events.add(Derived{});
  // A closed stream answers a default Connection, which converts to false.
  EXPECT_FALSE(events.listen(&context, [&](const Base&) { seen << 0; }));
  events.add(Derived{});

  EXPECT_TRUE(events.isClosed());
  EXPECT_EQ(seen, (QList<int>{7}));
}

}  // namespace
}  // namespace ostrel::ui
