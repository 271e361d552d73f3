// The frame around the home screen's page where the utility tools would live.
// On this platform it is not engaged: it shows its child unchanged and
// neither follows the tool switches nor the application's lifecycle, so the
// switches are never refreshed. Engaged (a switch for tests), it refreshes
// them on every return to the foreground and every 30 s while there, and
// drops a selected tool that is switched off.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/observable.h"
#include "ui/tools/tool_feature_flags.h"

namespace ostrel::ui {

class TimeSource;
class Timer;

struct IosToolsShellOptions {
  // Whether the shell follows the switches and the lifecycle (never on this platform).
  bool engaged = false;
  ToolFeatureFlags* flags = nullptr;                        // ToolFeatureFlags::instance()
  TimeSource* time = nullptr;                               // TimeSource::system()
  ObservableValue<AppLifecycleState>* lifecycle = nullptr;  // AppLifecycle::state()
};

class IosToolsShell : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kRefreshInterval{30};

  explicit IosToolsShell(QWidget* child, IosToolsShellOptions options = {}, QWidget* parent = nullptr);
  ~IosToolsShell() override;

  QWidget* child() const { return _child; }
  bool engaged() const { return _engaged; }
  std::optional<UtilityTool> selectedTool() const { return _state.selected; }
  void selectTool(std::optional<UtilityTool> tool) { _state.selected = tool; }
  bool foreground() const { return _state.foreground; }
  bool refreshTimerActive() const;
  int rebuilds() const { return _rebuilds; }

  void _onLifecycle(AppLifecycleState state);
  void _resume();
  void _changed();

 private:
  struct IosToolsShellState {
    ToolFeatureFlags* _flags = nullptr;
    std::optional<UtilityTool> selected;
    std::unique_ptr<Timer> timer;
    bool foreground = true;
  };

  void cancelTimer();

  QWidget* _child;
  bool _engaged;
  TimeSource& _time;
  IosToolsShellState _state;
  int _rebuilds = 0;
};

}  // namespace ostrel::ui
