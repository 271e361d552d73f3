// The UI's start-up: the entry's work (window, process-wide hooks, bootstrap
// root), the local initialisation behind the loading frame with its retry
// view, and what starts after the first application frame. Every collaborator
// arrives as one operation of PetStartupSteps: the `app` target fills them
// with the real areas, tests with fakes.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/json.h"

namespace ostrel::ui {

class FrameScheduler;
class RecoveryHandler;

struct PetStartupSteps {
  using Step = std::function<QCoro::Task<void>()>;
  using Builder = std::function<QWidget*(QWidget* parent)>;

  // The entry.
  std::function<QCoro::Task<void>(QStringList arguments)> initWindow;  // DesktopShell
  Builder signInScreen;                                                // PetAuthScreen, stand-alone
  // Makes the handler of recovery links (built at the first link, then kept).
  std::function<std::unique_ptr<RecoveryHandler>()> makeRecoveryHandler;

  // The ten local steps, in the order they start.
  Step initVersion;        // AppConfig
  Step accountInit;        // Account
  Step settingsInit;       // Settings
  Step ruAppPresetInit;    // RuAppPreset
  Step petStreakInit;      // PetStreak
  Step consentInit;        // Consent
  Step tvPlatformInit;     // TvPlatform, followed by:
  Step uiRolloutPrefetch;  // UiRollout
  Step toonOnboardingInit;
  Step clientFlagsInit;
  // After the ten, one after the other.
  Step initDeviceId;
  Step finishInterrupted;  // ToonOnboarding
  Step uiRolloutBootstrap;
  // The TV form-factor flag (read after the ten) and its screens.
  std::function<bool()> isTv;
  Builder tvLoginScreen;

  // The application root once the local state is loaded: PetApp, or TvApp.
  Builder buildApp;
  Builder buildTvApp;

  // After the first application frame.
  Step initTray;
  // Sets the updater's exit hook to the shell's exit for an update.
  std::function<void()> hookUpdaterExit;
  std::function<void()> startUpdater;
  Step recoveryRefresh;
  // Lets go of what the start prepared ahead for a screen that did not come.
  std::function<void()> dropUnusedWarmUp;

  // The external services.
  // captureOnce of InstallReferrerCapture: the result's analytics properties, or none.
  std::function<QCoro::Task<std::optional<Json>>()> captureReferrer;
  Step deepLinkInit;
  std::function<void()> consumePendingLinks;
  std::function<void()> startShareSniff;
  Step firebaseInit;
  Step reportPendingExits;
  Step analyticsInit;
  Step sendPendingComplete;  // ToonOnboarding
  Step logExposure;
  Step syncBackend;
  std::function<QCoro::Task<void>(QString name, Json properties)> logEvent;
  Step tenjinInitAtLaunch;
  Step appOpen;

  // Where "after the frame" callbacks go.
  FrameScheduler* frames = nullptr;
};

// The process's handler of recovery links, made with `steps` on first use.
RecoveryHandler& _recoveryHandler(const PetStartupSteps& steps);
void _resetRecoveryHandlerForTests();

// A step that has nothing to do yet.
QCoro::Task<void> completesAtOnce();

// The ten local steps together, then the device identity, the repair of an
// interrupted onboarding and the rollout's bootstrap. Fails with the first
// failure in time, once all ten have ended.
QCoro::Task<void> _initializeLocalState(std::shared_ptr<const PetStartupSteps> steps);

// Starts the tray, the updater, the recovery refresh and the external
// services; nothing is awaited. Once per process.
void _initializeAfterAppFrame(std::shared_ptr<const PetStartupSteps> steps);
void _resetAfterAppFrameForTests();

// Every step guarded on its own; never fails.
QCoro::Task<void> _initializeExternalServices(std::shared_ptr<const PetStartupSteps> steps);

// The retry view: the page colour with a filled "Retry" button in the middle.
class PetBootstrapFailure : public QWidget {
 public:
  explicit PetBootstrapFailure(std::function<void()> retry, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The bootstrap root: the loading frame while the local state loads, the retry
// view when that failed, the application root once it succeeded.
class PetBootstrapApp : public QWidget {
  Q_OBJECT

 public:
  PetBootstrapApp(std::shared_ptr<const PetStartupSteps> steps, QWidget* parent = nullptr);

  // The state of the start-up.
  bool _loading = false;
  bool _ready = false;  // final
  bool _afterFrameStarted = false;
  std::exception_ptr _loadError;

  // Runs the local initialisation unless one is under way or one succeeded.
  void _bootstrap();

  // What the root shows now.
  QWidget* content() const { return _content; }

 private:
  static QCoro::Task<void> runBootstrap(QPointer<PetBootstrapApp> self, std::shared_ptr<const PetStartupSteps> steps);
  void rebuild();

  std::shared_ptr<const PetStartupSteps> _steps;
  QWidget* _content = nullptr;
};

// The entry's sequence: prepares the window (a failure is logged and start-up
// goes on), installs the onboarding route and onRecovery of DeepLinkService
// (the handler's outcome is its own business), then shows
// the bootstrap root in `view` (unless the view went meanwhile).
QCoro::Task<void> petMain(QPointer<QWidget> view, QStringList arguments, std::shared_ptr<const PetStartupSteps> steps);

}  // namespace ostrel::ui
