// The one screen of the cartoon onboarding: the model's step as a looping
// clip with the slides or a panel below it. It turns taps, the connection's
// phases and events, the network checkup and its timers into events for the
// model, and leaves once the onboarding is done so the host can reveal the
// home page. The state and step changes live here; the connection flow in
// toon_screen_connection.cpp, the layers in toon_screen_layers.cpp.
#pragma once

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/onboarding_toon/onboarding_toon_step.h"
#include "ui/onboarding_toon/toon_clip.h"
#include "ui/onboarding_toon/toon_connect_panel.h"
#include "ui/onboarding_toon/toon_haptics.h"
#include "ui/onboarding_toon/toon_loop.h"
#include "ui/onboarding_toon/toon_onboarding_host.h"
#include "ui/onboarding_toon/toon_slides.h"
#include "ui/theme/toon_style.h"

class QVariantAnimation;

namespace ostrel::ui {

class AppLocalizations;
class CheckupController;
class ClientFlagsCenter;
class FrameScheduler;
class TimeSource;
class Timer;
class ToonClipStage;
class ToonPanelLayer;
class ToonPoofList;
class ToonSlideLayer;

inline constexpr std::chrono::milliseconds kToonLeaveTime{340};
inline constexpr std::chrono::milliseconds kToonLeaveTimeReduced{180};
inline constexpr std::chrono::milliseconds kToonCelebrationTime{2300};
inline constexpr std::chrono::milliseconds kToonConnectWatchdog{1500};

// What the screen reaches besides the host's inputs; each defaults to the
// live one, tests hand fakes.
struct ToonScreenDeps {
  TimeSource* time = nullptr;        // TimeSource::system()
  FrameScheduler* frames = nullptr;  // AppFrames::instance()
  ToonHaptics* haptics = nullptr;    // ToonHaptics::platform()
  CheckupController* checkup = nullptr;  // CheckupController::shared()
  ClientFlagsCenter* flags = nullptr;    // ClientFlagsCenter::shared()
  ToonLoopFactory loops;                 // the clips' video players
  std::function<int(int)> pick;          // the poofs' pictures: a fair pick
  // showToonCountryPicker and showToonConsentSheet.
  std::function<QCoro::Task<std::optional<QString>>(QWidget*, ToonPalette, QString)> pickCountry;
  std::function<QCoro::Task<bool>(QWidget*, ToonPalette)> consentSheet;
  // Account: loggedIn, emailOptinAsked, markEmailOptinAsked, setCountry, country.
  std::function<bool()> loggedIn;
  std::function<bool()> emailOptinAsked;
  std::function<QCoro::Task<void>()> markEmailOptinAsked;
  std::function<QCoro::Task<void>(QString)> setCountry;
  std::function<QString()> accountCountry;

  ToonScreenDeps withDefaults() const;
};

class ToonOnboardingScreen final : public ToonScreenView {
  Q_OBJECT

 public:
  ToonOnboardingScreen(ToonScreenInputs inputs, ToonScreenDeps deps = {}, QWidget* parent = nullptr);
  ~ToonOnboardingScreen() override;

  // The host's builder: the screen over the live neighbours.
  static ToonScreenView* build(ToonScreenInputs inputs, QWidget* parent);

  bool backLeavesApp() const override;
  void back() override;

  // The model's step (done when it has no flow).
  OnboardingToonStep step() const;
  bool busy() const { return _busy; }
  bool connectWanted() const { return _connectWanted; }
  bool prepared() const { return _prepared; }
  bool celebrating() const { return _celebrating; }
  bool leaving() const { return _leaving; }
  bool sniffAttached() const { return _sniffAttached; }
  int acornCount() const { return _acornCount; }
  int stage() const { return _stage; }
  std::optional<ToonConnectFailure> failure() const { return _failure; }
  double progress() const { return _progressValue; }
  std::optional<QString> chosenCountry() const { return _chosenCountry; }
  QString currentCountry() const;
  QString initialCountry() const;
  double panelTop() const { return _panelTop; }
  std::shared_ptr<ToonVpnPort> boundPort() const { return _port; }

  static ToonClip clipFor(OnboardingToonStep step);
  // The acorn's top left on a clip of `clipSize`: on the shield clip's frame F,
  // at F's left + 0.586 × its width − 22 k and F's top + 0.59 × its height − 30 k.
  static QPointF acornSpot(QSizeF clipSize, double k);
  QString clipLabel() const;
  QList<ToonClip> upcoming() const;
  bool domeVisible() const { return step() == OnboardingToonStep::connecting; }
  ToonPalette palette() const;
  ToonMetrics metrics() const;
  bool reduceMotion() const;

  // The layers, for tests and screenshots.
  ToonClipStage* clipStage() const { return _clipStage; }
  ToonSlideLayer* slideLayer() const { return _slides; }
  ToonPanelLayer* panelLayer() const { return _panels; }
  QWidget* backdrop() const { return _backdrop; }
  QWidget* column() const { return _column; }
  // The clip's height as shown now, and its zoom (1, and 1.05 once left).
  double clipHeightShown() const { return _clipHeightShown; }
  double clipZoom() const { return _clipZoom; }
  QWidget* scrim() const { return _scrim; }
  Observable& emailBack() { return *_emailBack; }

  // The actions of the buttons and the clip.
  void _connect();
  void _cancelAttempt();
  void _later();
  void _finish();
  void _leave(const OnboardingToonEvent& event);
  QCoro::Task<void> _accept();
  QCoro::Task<void> _openConsentDetails();
  QCoro::Task<void> _pickCountry();
  QCoro::Task<void> _countryChosen();
  void _tapped(QPointF position);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // State and steps.
  void _firstFrame();
  void _onModel();
  void _stepChanged(OnboardingToonStep step, bool initial = false);
  void _after(std::chrono::milliseconds delay, std::function<void()> action);
  void _startCheckup();
  void _detachCheckup();
  QCoro::Task<void> _readPrepared();
  bool shown() const;
  // The catalogue of the scope above the screen (found once it is placed).
  const AppLocalizations& texts() const;
  // It has a size and a place under the texts' scope: the layers can be made.
  bool placed() const;
  // Connection (toon_screen_connection.cpp).
  void _bindVpn();
  void _unbindVpn();
  void _onVpn();
  void _onVpnEvent(const VudEdeEvent& event);
  void _onGrant();
  void _runConnectingStages();
  void animateProgress(double to, std::chrono::milliseconds duration);
  // Layers (toon_screen_layers.cpp).
  void buildLayers();
  void rebuild();
  void layOut();
  void syncClip();
  void syncContent();
  void syncGags();
  // The dome alone: all the gags that follow the connection's progress.
  void syncDome();
  QWidget* panelContent(OnboardingToonStep step, QWidget* parent);
  void updatePanel();
  void _measurePanel();
  void switchContent(bool toSlides);
  void switchSlide(OnboardingToonStep now, OnboardingToonStep previous);
  QString panelSignature(OnboardingToonStep now) const;
  QString netLineText() const;
  void startLeavingLook();
  // The clip's motion (toon_screen_clip_motion.cpp): its height follows the
  // metrics' over 420 ms, and it grows about its top centre while leaving.
  void followClipHeight(double target);
  void placeClip();
  void startClipZoom();
  static void runSwallowing(QCoro::Task<void> task);

  ToonScreenInputs _in;
  ToonScreenDeps _deps;
  TimeSource& _time;

  QVariantAnimation* _progress = nullptr;
  double _progressValue = 0;
  OnboardingToonStep _lastStep;
  bool _busy = false;
  bool _connectWanted = false;
  bool _prepared = false;
  bool _celebrating = false;
  bool _leaving = false;
  bool _sniffAttached = false;
  int _acornCount = 0;
  int _stage = 0;
  std::optional<ToonConnectFailure> _failure;
  double _panelTop = std::numeric_limits<double>::infinity();
  bool _cancelledWhileConnecting = false;
  std::unique_ptr<Observable> _emailBack = std::make_unique<Observable>();
  std::shared_ptr<ToonVpnPort> _port;
  std::optional<VudEdePhase> _lastPhase;
  QList<QMetaObject::Connection> _portListeners;
  std::unique_ptr<Timer> _watchdog;
  std::vector<std::unique_ptr<Timer>> _timers;
  std::optional<QString> _chosenCountry;
  bool _started = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  // The view.
  QWidget* _backdrop = nullptr;
  QWidget* _column = nullptr;
  ToonClipStage* _clipStage = nullptr;
  QWidget* _fade = nullptr;
  QWidget* _scrim = nullptr;
  QWidget* _gags = nullptr;
  ToonSlideLayer* _slides = nullptr;
  ToonPanelLayer* _panels = nullptr;
  QString _panelSignature;
  mutable ToonSlideRoom _slideRoom;
  QPixmap _backdropPicture;
  ToonClip _backdropClip = ToonClip::shieldUp;
  bool _coverIsPanel = false;
  double _contentShift = 0;
  QPointer<QWidget> _panelBody;
  QPointer<QWidget> _bubble;
  QPointer<QWidget> _acorn;
  QPointer<QWidget> _dome;
  QPointer<QWidget> _confetti;
  QMap<quint64, QPointer<QWidget>> _poofViews;  // by the poof's key
  ToonPoofList* _poofs = nullptr;
  QVariantAnimation* _contentSwitch = nullptr;
  QVariantAnimation* _leaveLook = nullptr;
  QVariantAnimation* _clipGrow = nullptr;
  QVariantAnimation* _clipZoomMotion = nullptr;
  double _clipHeightShown = -1;  // none yet: the first layout takes the metrics' at once
  double _clipZoom = 1;
  QWidget* _contentCover = nullptr;
};

}  // namespace ostrel::ui
