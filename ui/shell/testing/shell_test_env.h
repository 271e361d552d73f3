// Test support for the desktop shell: fake window-manager and tray channels
// that record their calls, a fake controller, fake engine calls and a fake
// log-on launcher, all on virtual time.
#pragma once

#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/debug_log.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/process_exit.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/shell/desktop_shell.h"

namespace ostrel::ui::testing {

using platform::engine::PluginResult;

// A plug-in channel whose methods record "method" or "method(argument)".
struct RecordingChannel {
  // The channel installed under a plug-in name; its handlers are registered through answer().
  platform::engine::PluginChannel channel;
  // One entry per call, in order. Scalar arguments are written into the entry, for example
  // "setIcon(assets/desktop/tray_disconnected.ico)".
  QStringList calls;
  QString failing;  // a method that answers an error

  // Registers a handler that records the call and then answers. Calls with no argument, a list or
  // a map are recorded by bare name, so setContextMenu never shows its entries. A method named in
  // failing is still recorded but answers a "tray_failed" error, and its reply function is not
  // called.
  void answer(const QString& method, std::function<QVariant(const QVariant&)> reply) {
    channel.SetMethod(method, [this, method, reply](const QVariant& arguments) {
      calls << (arguments.isValid() && arguments.typeId() != QMetaType::QVariantList &&
                        arguments.typeId() != QMetaType::QVariantMap
                    ? method + "(" + arguments.toString() + ")"
                    : method);
      if (method == failing) return PluginResult::Error("tray_failed", method + " failed");
      return PluginResult::Value(reply(arguments));
    });
  }
  // Counts both forms of a recorded call: the bare name, or the name followed by "(". For example,
  // "setIcon(x)" counts for "setIcon" but "setIconSize" does not.
  int count(const QString& method) const {
    int n = 0;
    for (const QString& call : calls) n += call == method || call.startsWith(method + "(") ? 1 : 0;
    return n;
  }
};

// A controller fake: tests set current directly or through setPhase, which also notifies.
struct FakeShellHome final : ShellHome {
  VudEdePhase current = VudEdePhase::disconnected;
  Observable changes;
  EventStream<VudEdeEvent> stream;
  int toggles = 0;
  std::function<void()> onToggle;

  VudEdePhase phase() const override { return current; }
  Observable& notifier() override { return changes; }
  EventStream<VudEdeEvent>& events() override { return stream; }
  // Counts toggles and runs onToggle when a test set one.
  void toggle() override {
    ++toggles;
    if (onToggle) onToggle();
  }
  void setPhase(VudEdePhase phase) {
    current = phase;
    emit changes.changed();
  }
};

class ShellTest : public QtAppTest {
 public:
  // Installs a fake preferences backend, captures debug lines and exit codes through hooks, and
  // registers every window and tray method the shell calls. The previous hooks are kept so the
  // destructor can restore them.
  ShellTest() {
    backend = std::make_shared<platform::prefs::FakeBackend>();
    Preferences::useBackend(backend);
    previousSink = setDebugLogSink([this](const QString& line) { log << line; });
    previousExit = setProcessExitHook([this](int code) { exitCodes.push_back(code); });

    window.answer("isReady", [this](const QVariant&) { return windowReady; });
    for (const char* method : {"setTitle", "setMinimumSize", "setPreventClose", "restore", "focus", "destroy"}) {
      window.answer(method, [](const QVariant&) { return QVariant(); });
    }
    window.answer("setMinimumSize", [this](const QVariant& size) {
      minimumSize = size.toMap();
      return QVariant();
    });
    // The comma expression updates visible and then answers with a null variant.
    window.answer("show", [this](const QVariant&) { return visible = true, QVariant(); });
    window.answer("hide", [this](const QVariant&) { return visible = false, QVariant(); });
    window.answer("isVisible", [this](const QVariant&) { return visible; });
    window.answer("isFocused", [this](const QVariant&) { return focused; });
    window.answer("isMinimized", [this](const QVariant&) { return minimized; });

    for (const char* method : {"setIcon", "setToolTip", "popUpContextMenu", "destroy"}) {
      tray.answer(method, [](const QVariant&) { return QVariant(); });
    }
    tray.answer("isAvailable", [this](const QVariant&) { return trayAvailable; });
    // Keeps the entries and answers with consecutive identifiers from nextId, one per entry. For
    // example, the first six-entry menu gets 100 to 105 and the next one 106 to 111.
    tray.answer("setContextMenu", [this](const QVariant& entries) {
      lastMenu = entries.toList();
      QVariantList ids;
      for (qsizetype i = 0; i < lastMenu.size(); ++i) ids << nextId++;
      return QVariant(ids);
    });
    installPluginChannel("window_manager", &window.channel);
    installPluginChannel("tray", &tray.channel);
    prefs = awaitTask(Preferences::instance());  // later instance() calls answer at once
  }

  ~ShellTest() override {
    // The shell is destroyed first, while its channels and hooks are still installed; the globals
    // are restored afterwards.
    shell.reset();
    installPluginChannel("window_manager", nullptr);
    installPluginChannel("tray", nullptr);
    setDebugLogSink(previousSink);
    setProcessExitHook(previousExit);
    Preferences::useBackend(nullptr);
  }

  DesktopShellDeps deps() {
    DesktopShellDeps d;
    d.time = &time;
    d.launcher = launcher;
    // Counts each question and throws when engineQuestionFails is set, so failure paths can be
    // driven.
    d.isEngineRunning = [this]() -> QCoro::Task<bool> {
      ++runningQuestions;
      if (engineQuestionFails) throw std::runtime_error("pipe down");
      co_return engineRunning;
    };
    // Counts each stop and then waits on stopGate, so the stop stays pending until the test
    // completes the gate.
    d.stopEngine = [this]() -> QCoro::Task<void> {
      ++stops;
      auto wait = stopGate.result();
      co_await wait;
    };
    return d;
  }
  DesktopShell& makeShell() {
    shell = std::make_unique<DesktopShell>(deps());
    return *shell;
  }

  // Reads the raw stored value. It returns nothing when the key is absent, and std::get throws if
  // the stored value is not a bool.
  std::optional<bool> storedBool(const QString& key) const {
    const auto values = backend->Stored();
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return std::get<bool>(it->second);
  }

  VirtualTime time;
  std::shared_ptr<platform::prefs::FakeBackend> backend;
  std::shared_ptr<Preferences> prefs;
  std::shared_ptr<platform::autostart::FakeLauncher> launcher = std::make_shared<platform::autostart::FakeLauncher>();
  RecordingChannel window;
  RecordingChannel tray;
  bool windowReady = true;
  bool visible = true;
  bool focused = false;
  bool minimized = false;
  bool trayAvailable = true;
  QVariantMap minimumSize;
  QVariantList lastMenu;
  // The identifier given to the next menu entry; it only increases during a test.
  int nextId = 100;
  bool engineRunning = false;
  bool engineQuestionFails = false;
  int runningQuestions = 0;
  int stops = 0;
  PendingResult<void> stopGate;  // completed by the test
  QStringList log;
  std::vector<int> exitCodes;
  DebugLogSink previousSink;
  ProcessExitHook previousExit;
  std::unique_ptr<DesktopShell> shell;
};

}  // namespace ostrel::ui::testing
