// PetHomePage: the single main screen. It owns the one connection controller
// of the running UI, starts it after its first frame, hands it with its
// connect action to the desktop shell, follows its changes and disposes it
// when it goes. A collapsing header holds the scene; below it the panel: the
// status line, the connect button, the location row's place, the two live
// figures, the update banner, the message banner's place and the server line.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/foundation/observable.h"
#include "ui/foundation/time_source.h"
#include "ui/pet/pet_home_controller.h"
#include "ui/pet/pet_home_location_ui.h"
#include "ui/pet/pet_home_events.h"
#include "ui/pet/pet_home_status.h"
#include "ui/pet/tool_route_info.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace ostrel::ui {

class FrameScheduler;
class PetAnimation;
class PetConnectButton;
class PetScene;
class StreakModel;

// The screen's neighbours that live in areas above it, bound by the
// application's wiring; tests bind fakes. An unbound operation does nothing.
struct PetHomeNeighbours {
  // attachHome / detachHome of the desktop shell, with the screen's controller.
  std::function<void(PetHomeController& controller, std::function<void()> connectAction)> attachHome;
  std::function<void(PetHomeController& controller)> detachHome;
  // The update banner for the panel (hidden while it has nothing to show).
  std::function<QWidget*()> updateBanner;
  // The settings page and the devices page, pushed as new pages.
  std::function<QWidget*()> settingsPage;
  std::function<QWidget*()> devicesPage;
  // The tools shell and route scope around the page's content.
  std::function<QWidget*(QWidget* content, ObservableValue<ToolRouteInfo>* routeInfo)> toolsShell;
  // `covering` of the cartoon onboarding; none: never covering.
  ObservableValue<bool>* covering = nullptr;
  // `onHomeConnected` of the after-first-connection prompts.
  std::function<void(QWidget* home)> onHomeConnected;
  // The application lifecycle: whether it is resumed now, and a subscription
  // to its changes while `context` lives.
  std::function<bool()> isResumed;
  std::function<void(QObject* context, std::function<void()> changed)> onLifecycleChange;
  // The switch-limit sheet's diagnostics page and support mail (`covering`
  // above is handed to it too).
  std::function<QWidget*(DiagnosticsOperations operations)> diagnosticsPage;
  std::function<QCoro::Task<QString>()> collectDiagnostics;
  std::function<QCoro::Task<QUrl>(QString prompt, QString heading)> supportEmailUri;
};

struct PetHomeDeps {
  // Makes `_c` on first use: production builds VudEdeController with its defaults.
  std::function<std::unique_ptr<PetHomeController>()> makeController;
  TimeSource* time = nullptr;        // TimeSource::system() when none
  FrameScheduler* frames = nullptr;  // AppFrames::instance() when none
  StreakModel* streak = nullptr;     // StreakModel::instance() when none
  std::function<QCoro::Task<void>()> refreshRuAppPreset;  // RuAppPreset::refresh
  // The account's session snapshot.
  std::function<bool()> deviceBlocked;
  std::function<qint64()> deviceLimit;
  // "petStreakDays" and `todaySec` of PetStreak.
  std::function<qint64()> streakDays;
  std::function<qint64()> todaySec;
  // Loads a picture into the image cache (QPixmapCache when none).
  std::function<void(const QString& asset)> preload;
  PetHomeNeighbours neighbours;
  // What the events' reactions and the message views call.
  PetHomeEventDeps events;

  // The production seams; the wiring sets `neighbours`.
  static PetHomeDeps defaults();
};

// The scene's inputs as the page computes them.
struct PetHomeSceneInputs {
  double collapse = 0;
  double dig = 0;
  int coins = 0;
  bool arrived = false;
  QString destinationLabel;
};

class PetHomePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kPageColor = 0xFFF9FCFE;
  static constexpr QRgb kHeaderColor = 0xFFA9D5E8;
  static constexpr int kPanelMargin = 20;
  // Least space between the panel's last line and the window's bottom edge.
  static constexpr int kFoldGap = 12;
  // The pictures preloaded on first layout, in this order.
  static const QStringList& preloadedPictures();

  explicit PetHomePage(PetHomeDeps deps = PetHomeDeps::defaults(), QWidget* parent = nullptr);
  ~PetHomePage() override;

  // The connect action: the button, the tray's toggle and connect on launch.
  void _onTap();
  // The device-limit dialog: at most one at a time.
  QCoro::Task<void> _onDeviceLimit(qint64 limit);
  void _openSettings();

  // The location row, the picker, server switching and the coach.
  QCoro::Task<void> _openLocationPicker() { return _location->openLocationPicker(); }
  QCoro::Task<void> _onSwitchServer() { return _location->onSwitchServer(); }
  QCoro::Task<void> _maybeShowSwitchCoach() { return _location->maybeShowSwitchCoach(); }
  void _hideSwitchCoach() { _location->hideSwitchCoach(); }
  bool _switchEnabled() const { return _location->switchEnabledNow(); }
  PetHomeLocationUi& location() { return *_location; }

  PetHomeController& controller() { return *_c; }
  // The reactions to the controller's events and the message banner.
  PetHomeEvents& homeEvents() { return *_events; }
  const ObservableValue<ToolRouteInfo>& routeInfo() const { return _routeInfo; }
  PetHomeStatus status() const { return _statusNow; }
  PetHomeSceneInputs sceneInputs() const { return _sceneInputs; }
  PetScene* scene() const { return _scene; }
  QWidget* header() const { return _header; }
  QScrollArea* scrollArea() const { return _scroll; }
  double expandedHeaderHeight() const { return _expanded; }
  bool deviceLimitOpen() const { return _deviceLimitOpen; }
  int rebuilds() const { return _rebuilds; }
  int streakDays() const { return _streakDays; }
  bool todayCounted() const { return _todayCounted; }

  // The pet's animation as the page uses it: whether the pet jumps or returns
  // (no connect action then), whether it has arrived, the reconciliation and a
  // dirt burst along the route (0 home, 1 destination). Bound to the page's
  // own PetAnimation; tests replace it.
  struct Animation {
    std::function<bool()> inAir;
    std::function<bool()> arrived;
    std::function<void()> reconcile;
    std::function<void(double x, int count)> burstAtRoute;
  };
  void setAnimation(Animation animation);

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PetHomeController& c();
  void _onControllerChanged();
  void _onStreakChanged();
  void _onLifecycleChanged();
  void _preload();
  void rebuild();
  void layoutHeader();
  void fitColumn();
  void keepPanelInView();
  // How far the panel's last line reaches below the fold at the scroll of
  // now's layout (negative: room left), how far the scene may collapse, and
  // how much taller the panel may grow with the scene collapsed.
  int overflow() const;
  // A gap of the panel that gives way in a short window, and the giving.
  void squeezable(QVBoxLayout* layout, int height);
  bool squeezeToFit();
  int collapsible() const;
  int spareHeight() const;
  void feedScene();
  QWidget* buildPanel(QWidget* parent);
  QWidget* statCard(QLabel*& value, QWidget* parent);
  PetHomeLocationHost locationHost();
  // Whether the page still stands, for parts that may outlive it.
  std::function<bool()> presence() const;

  PetHomeDeps _deps;
  TimeSource& _time;
  std::unique_ptr<PetHomeController> _c;
  StreakModel& _streak;
  int _streakDays = 0;
  bool _todayCounted = false;
  std::optional<WallClock::time_point> _lastResumeRefresh;
  ObservableValue<ToolRouteInfo> _routeInfo;
  bool _deviceLimitOpen = false;
  bool _preloaded = false;
  bool _textsBuilt = false;  // the last rebuild found the catalogue
  int _rebuilds = 0;
  Animation _animation;
  PetHomeStatus _statusNow;
  PetHomeSceneInputs _sceneInputs;
  double _expanded = 0;
  int _fitOffset = 0;  // the scroll keepPanelInView set last
  struct Space {
    QSpacerItem* item;
    int height;  // in a window with room
  };
  std::vector<Space> _spaces;
  int _squeezed = 0;  // what the gaps gave up in all
  QPointer<QWidget> _snackHost;  // watched: a snack over the bottom needs room
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  QList<QMetaObject::Connection> _listeners;  // lifecycle, skin, streak, events, controller

  PetScene* _scene = nullptr;
  std::unique_ptr<PetAnimation> _pet;
  std::unique_ptr<PetHomeLocationUi> _location;
  std::unique_ptr<PetHomeEvents> _events;
  QWidget* _body = nullptr;  // the page inside the tools shell
  QScrollArea* _scroll = nullptr;
  QWidget* _header = nullptr;
  QWidget* _headerSpace = nullptr;
  QWidget* _column = nullptr;
  QWidget* _panel = nullptr;
  QLabel* _title = nullptr;
  QLabel* _subtitle = nullptr;
  QPushButton* _tryNow = nullptr;
  PetConnectButton* _cta = nullptr;
  QWidget* _locationRowSlot = nullptr;
  QLabel* _rateValue = nullptr;
  QLabel* _sessionValue = nullptr;
  QLabel* _rateCaption = nullptr;
  QLabel* _sessionCaption = nullptr;
  QWidget* _updateBannerSlot = nullptr;
  QWidget* _messageBannerSlot = nullptr;
  QLabel* _serverLine = nullptr;
};

}  // namespace ostrel::ui
