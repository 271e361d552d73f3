// The UI library's entry as the desktop program's engine calls it: installs
// the process-wide hooks and runs the start-up sequence over the real areas.

#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWidget>

#include "platform/engine/app_abi.h"
#include "ui/account/account.h"
#include "ui/account/consent.h"
#include "ui/account/recovery_service.h"
#include "ui/account/ru_app_preset.h"
#include "ui/account/sign_in_seams.h"
#include "ui/app/app_first_run_wiring.h"
#include "ui/app/app_home_wiring.h"
#include "ui/app/app_signin_wiring.h"
#include "ui/app/app_toon_wiring.h"
#include "ui/app/app_tv_wiring.h"
#include "ui/app/pet_app.h"
#include "ui/app/pet_startup_gate.h"
#include "ui/app/startup_sequence.h"
#include "ui/foundation/assets.h"
#include "ui/foundation/flag_font.h"
#include "ui/foundation/ostrel_root.h"
#include "ui/foundation/frames.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/time_source.h"
#include "ui/links/deep_link_service.h"
#include "ui/links/recovery_handler.h"
#include "ui/pet/pet_scene.h"
#include "ui/pet/pet_streak.h"
#include "ui/records/deployment_file.h"
#include "ui/settings/app_config.h"
#include "ui/settings/settings.h"
#include "ui/settings/tv_platform.h"
#include "ui/share/share_sniff_screen.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/windows_updater.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/firebase_service.h"
#include "ui/telemetry/install_referrer.h"
#include "ui/telemetry/process_exit_reporter.h"
#include "ui/telemetry/tenjin_service.h"
#include "ui/theme/pet_dialog.h"
#include "ui/ui_v3/ui_rollout.h"
#include "ui/ui_v3/ui_v3.h"

namespace {

using namespace ostrel::ui;

// The preferences store the application root reads: the one Settings opened.
std::shared_ptr<Preferences>& openedPreferences() {
  // Empty until initSettingsAndKeepStore runs; the TV screens and the app builder read it through
  // lambdas, so they see the store only once settings have loaded.
  static std::shared_ptr<Preferences> prefs;
  return prefs;
}

// Settings are initialised first, then the preferences instance is fetched and kept for the root.
QCoro::Task<void> initSettingsAndKeepStore() {
  co_await Settings::init();
  openedPreferences() = co_await Preferences::instance();
}

QCoro::Task<std::optional<Json>> referrerProperties() {
  auto outcome = co_await InstallReferrerCapture::captureOnce();
  // No captured referrer yields no properties at all, rather than an empty set.
  if (!outcome) co_return std::nullopt;
  co_return outcome->analyticsProperties();
}

QCoro::Task<void> refreshRecovery() { co_await RecoveryService::refresh(); }

QCoro::Task<void> reportPendingExits() { co_await ProcessExitReporter::reportPending(); }

// Fills the start-up steps with the real services; the steps only name what to call, and petMain
// is the one that calls them.
std::shared_ptr<PetStartupSteps> realSteps() {
  auto steps = std::make_shared<PetStartupSteps>();
  // The shell is looked up once and captured by pointer in the steps that use it.
  auto* shell = &DesktopShell::instance();
  steps->initWindow = [shell](QStringList arguments) { return shell->initWindow(std::move(arguments)); };
  steps->signInScreen = &buildSignInScreen;
  // The TV screens get the preferences through a getter, because the store is only opened later,
  // by the settings step.
  installTvScreens(*steps, [] { return openedPreferences(); }, TimeSource::system());
  // The cartoon onboarding's hooks run (this build never chooses it, so they
  // change nothing while nothing is stored).
  installToonStartupSteps(*steps);
  // Each call builds a new handler with its own redeemer, session store and VPN runtime.
  steps->makeRecoveryHandler = [] {
    return std::make_unique<RecoveryHandler>(std::make_shared<ApiRecoveryRedeemer>(),
                                             std::make_shared<AccountRecoverySessionStore>(),
                                             std::make_shared<EngineRecoveryVpnRuntime>());
  };
  steps->recoveryRefresh = refreshRecovery;
  // The updater is given the shell's exit-for-update only when this step runs.
  steps->hookUpdaterExit = [shell] {
    WindowsUpdater::instance().exitHook = [shell] { return shell->exitForUpdate(); };
  };
  steps->startUpdater = [] { WindowsUpdater::instance().start(); };

  steps->initVersion = &AppConfig::initVersion;
  steps->accountInit = &Account::init;
  steps->settingsInit = initSettingsAndKeepStore;
  steps->ruAppPresetInit = &RuAppPreset::init;
  steps->petStreakInit = &PetStreak::init;
  steps->consentInit = &Consent::init;
  steps->tvPlatformInit = &TvPlatform::init;
  steps->uiRolloutPrefetch = [] { return UiRollout::shared().prefetch(); };
  steps->initDeviceId = &Account::initDeviceId;
  steps->uiRolloutBootstrap = [] { return UiRollout::shared().bootstrap(); };
  steps->isTv = &TvPlatform::tv;
  // The app root is built on the store kept by the settings step; if that step has not run, the
  // root gets an empty pointer.
  steps->buildApp = [](QWidget* parent) -> QWidget* {
    return new PetApp(openedPreferences(), TimeSource::system(), parent);
  };

  steps->initTray = [shell] { return shell->initTray(); };
  steps->dropUnusedWarmUp = &PetScene::dropFirstFrameAheadUnlessShown;

  steps->captureReferrer = referrerProperties;
  steps->deepLinkInit = &DeepLinkService::init;
  steps->consumePendingLinks = &DeepLinkService::consumePending;
  steps->startShareSniff = &ShareSniffPresenter::start;
  steps->firebaseInit = &FirebaseService::init;
  steps->reportPendingExits = reportPendingExits;
  steps->analyticsInit = &Analytics::init;
  steps->logExposure = [] { return UiRollout::shared().logExposure(); };
  steps->syncBackend = [] { return UiRollout::shared().syncBackend(); };
  steps->logEvent = [](QString name, Json properties) { return Analytics::log(std::move(name), std::move(properties)); };
  steps->tenjinInitAtLaunch = &TenjinService::initAtLaunch;
  steps->appOpen = &Analytics::appOpen;
  steps->frames = &AppFrames::instance();
  return steps;
}

}  // namespace

extern "C" int ostrel_app_main(OstrelAppHost* host) {
  // A missing host, a missing view or another ABI version returns 1 before anything is installed,
  // so the host's view stays untouched.
  if (host == nullptr || host->view == nullptr || host->abiVersion != kOstrelAppAbiVersion) return 1;
  // Binding the UI to the engine: its plug-ins, assets and frames.
  installPluginHost(host->findPlugin, host->context);
  // A run on stand-ins (a root is set) may point the program at its stand-in
  // backend; production has no root and reads no file.
  if (const auto deployment = loadDeploymentFileUnder(ostrelRoot())) {
    // The deployment file's PEM certificates are added to the default TLS configuration, so later
    // connections that use the defaults trust them.
    const QByteArray pem = deployment->trustedCertificatePem;
    // An empty PEM leaves the default TLS configuration unchanged.
    if (!pem.isEmpty()) {
      QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
      tls.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
      QSslConfiguration::setDefaultConfiguration(tls);
    }
  }
  // Without an assets path the asset folder is left unset.
  if (host->assetsPath != nullptr) setAssetFolder(QString::fromUtf8(host->assetsPath));
  // The home screen's first frame needs the font database and the scene's
  // pictures: both are made ready on workers while the local state loads.
  fillFontDatabaseAside();
  // The first frame is decoded for the view's current width.
  PetScene::decodeFirstFrameAhead(host->view->width());
  installFrameHost(host->addPostFrameCallback, host->context);
  // Every dialog is wrapped in the UiV3Themed skin.
  petDialogSkin = [](QWidget* dialog) -> QWidget* { return new UiV3Themed(dialog); };
  ShareSniffPresenter::attach(&DeepLinkService::navigatorKey, &AppFrames::instance());
  UiRolloutSync::install(std::make_shared<SharedUiRolloutSync>());
  // All screen hooks are in place before petMain runs.
  installHomeScreen();
  installToonOnboarding();
  installSignInScreens();
  installFirstRunScreens();

  QStringList arguments;
  // A null argument list leaves the list empty; each std::string is read as UTF-8.
  if (host->arguments != nullptr) {
    for (const auto& argument : *host->arguments) arguments << QString::fromStdString(argument);
  }
  petMain(host->view, std::move(arguments), realSteps());
  // Returns 0 once petMain has returned.
  return 0;
}
