// The cartoon onboarding's host: it owns the onboarding model, shows the
// cartoon screen and, under it, keeps the real home page alive but hidden
// from the moment a session exists, so that the onboarding connects through
// the home page's own controller. At the end the screen fades away and
// reveals the home page; the host stays as its container.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/observable.h"
#include "ui/onboarding_toon/onboarding_toon_step.h"
#include "ui/onboarding_toon/toon_panel_hosts.h"
#include "ui/onboarding_toon/toon_vpn_port.h"

class QVariantAnimation;

namespace ostrel::ui {

class FrameScheduler;
class PetHomePage;
class TimeSource;
class Timer;
class ToonOnboardingModel;

inline constexpr std::chrono::milliseconds kToonRevealTime{700};
inline constexpr std::chrono::milliseconds kToonRevealTimeReduced{350};
inline constexpr std::chrono::milliseconds kToonRouteFade{300};

// What the host hands the cartoon screen.
struct ToonScreenInputs {
  ToonOnboardingModel* model = nullptr;
  ToonVpnPortValue* port = nullptr;
  // Stores the consent; fails when it could not be stored.
  std::function<QCoro::Task<void>()> acceptConsent;
  ToonSignInPanelBuilder signInPanel;
  // The screen has left: show the home page.
  std::function<void()> reveal;
  // Whether the VPN permission is granted already.
  std::function<QCoro::Task<bool>()> isPrepared;
};

// The cartoon screen as the host and its route see it: the system back
// action may close it only while `backLeavesApp`; a refused one runs `back`.
class ToonScreenView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual bool backLeavesApp() const = 0;
  virtual void back() = 0;
};

// What the host builds; the wiring installs the production forms, tests fakes.
struct ToonHostBuilders {
  // The cartoon screen over the inputs, as a child of `parent`.
  std::function<ToonScreenView*(ToonScreenInputs inputs, QWidget* parent)> screen;
  // The home page as the start-up gate builds it.
  std::function<PetHomePage*()> home;
  // The sign-in screen in its panel form; its buttons are disabled while
  // `busy` holds true.
  std::function<QWidget*(QWidget* parent, const ToonMetrics& metrics, const ObservableValue<bool>* busy)> signInPanel;
  std::function<QCoro::Task<bool>()> isPrepared;  // VpnEngine::isPrepared when none
  std::function<bool()> loggedIn;                 // Account::loggedIn when none
  // Where the model's events go (the live sink when none).
  std::function<void(const QString& name, Json properties)> sink;
  TimeSource* time = nullptr;                     // TimeSource::system() when none
  FrameScheduler* frames = nullptr;               // AppFrames::instance() when none
};

class ToonOnboardingHost final : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kRouteName[] = "toon-onboarding";

  static ToonHostBuilders& builders();

  // A page named "toon-onboarding" that fades in over 300 ms; its back
  // action asks the screen.
  struct PageRoute {
    ToonOnboardingHost* page = nullptr;
    PageOptions options;
  };
  static PageRoute route(OnboardingToonStep start);

  // After a completed sign-in: true when the cartoon onboarding carries on
  // from there (back to the live host, or a new host as the only route).
  static bool continueAfterSignIn(QWidget* context);
  // The host shown now, if any.
  static ToonOnboardingHost* live();

  explicit ToonOnboardingHost(OnboardingToonStep start, QWidget* parent = nullptr);
  ~ToonOnboardingHost() override;

  ToonOnboardingModel& model() { return *_model; }
  ToonVpnPortValue& port() { return *_port; }
  // None once the screen has faded out.
  ToonScreenView* screen() const { return _screen; }
  PetHomePage* home() const;
  bool homeMounted() const { return _homeMounted; }
  bool homeShown() const { return _homeShown; }
  bool revealing() const { return _revealing; }
  bool screenRemoved() const { return _screenRemoved; }
  const ObservableValue<bool>& signInUnderWay() const { return _signInUnderWay; }
  // The screen's opacity (1 until revealing).
  double screenOpacity() const;

  QCoro::Task<void> _acceptConsent();
  QWidget* _signInPanel(QWidget* parent, const ToonMetrics& metrics);
  void _reveal();
  void _signedIn();

  bool backLeavesApp() const;
  void back();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _onModel();
  void _syncHome();
  void _bindHome();
  void mountHome();
  void placeHome(PetHomePage* home);
  void afterNextFrame();
  void showHome();
  bool mounted() const;

  ToonHostBuilders _builders;
  TimeSource& _time;
  FrameScheduler& _frames;
  std::unique_ptr<ToonOnboardingModel> _model;
  std::unique_ptr<ToonVpnPortValue> _port;
  ObservableValue<bool> _signInUnderWay{false};
  QPointer<PetHomePage> _home;
  QPointer<ToonScreenView> _screen;
  QPointer<QWidget> _cover;  // the screen's picture while it fades
  double _screenOpacity = 1;
  QVariantAnimation* _fading = nullptr;
  std::unique_ptr<Timer> _revealTimer;
  bool _homeMounted = false;
  bool _homeShown = false;
  bool _revealing = false;
  bool _screenRemoved = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace ostrel::ui
