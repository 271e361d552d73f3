// Test support for the message views and actions: a message center on virtual
// time over an in-memory preferences store (its segment "s1" and bucket "b1"
// set by a first fetch), a recording analytics sink, a recording URL opener
// and captured debug-log lines.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/messages/message_center.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/theme/testing/style_pixel_size.h"

namespace ostrel::ui::testing {

inline AppMessage messageOf(const char* json) { return AppMessage::fromJson(Json::parse(json)); }

struct MessageTestEnv {
  VirtualTime time;
  std::shared_ptr<platform::prefs::FakeBackend> prefs = std::make_shared<platform::prefs::FakeBackend>();
  std::unique_ptr<MessageCenter> center;
  RecordingSink sink;
  QList<QUrl> opened;
  bool opens = true;  // what the opener answers
  QStringList logLines;
  DebugLogSink previousLog;

  MessageTestEnv() {
    qtApp();
    Preferences::useBackend(prefs);
    Analytics::attachTestSink(&sink);
    previousLog = setDebugLogSink([this](const QString& line) { logLines << line; });
    center = std::make_unique<MessageCenter>(
        time, [](QString) -> QCoro::Task<std::optional<Json>> { co_return Json::parse(R"({"segment":"s1","bucket":"b1"})"); },
        [] { return QStringLiteral("tok"); });
    (void)awaitTask(center->fetch());
  }
  ~MessageTestEnv() {
    setDebugLogSink(previousLog);
    Analytics::attachTestSink(nullptr);
    Preferences::useBackend(nullptr);
  }

  MessageUrlOpener opener() {
    return [this](QUrl uri) -> QCoro::Task<bool> {
      opened << uri;
      co_return opens;
    };
  }
  MessageCenter::Stat stat(const QString& id) const { return center->stats().value(id); }
  // The names of the message events the sink got, each with its id.
  QStringList messageEvents() const {
    QStringList out;
    for (const auto& [name, properties] : sink.events) {
      if (!name.startsWith("message_")) continue;
      out << name + ":" + QString::fromStdString(properties.value("id", std::string()));
    }
    return out;
  }
};

}  // namespace ostrel::ui::testing
