// Test support: the home page in a 420 × 720 navigator on virtual time, with
// the fake controller and its exit locations, the preferences on a fake
// backend, a recording analytics sink, a recording URL opener and the
// location neighbours (the diagnostics page, the support mail link) faked.
#pragma once

#include <QLabel>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/engine/plugin_channel.h"
#include "platform/prefs/fake_backend.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/pet_home_page.h"
#include "ui/pet/streak_model.h"
#include "ui/pet/testing/home_test_deps.h"
#include "ui/settings/settings.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui::testing {

inline GeoLocation geo(QString city, QString country, QString code) { return {city, country, code, QString()}; }

inline ExitCountry offered(QString code, ExitCountryStatus status = ExitCountryStatus::ok, bool recommended = false,
                           std::optional<QString> city = std::nullopt) {
  return {code, city, status, recommended};
}

inline ExitLocations offeredLocations(QList<ExitCountry> countries) {
  ExitLocations locations;
  locations.enabled = true;
  locations.countries = std::move(countries);
  return locations;
}

class LocationHomeEnv : public QtAppTest {
 public:
  void SetUp() override {
    prefs = std::make_shared<platform::prefs::FakeBackend>(stored);
    restartSettings();
    Analytics::attachTestSink(&analytics);
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      opened << arguments.toMap().value("url").toString();
      return platform::engine::PluginResult::Value(launchSucceeds);
    });
    installPluginChannel("url_launcher", &launcher);
    showEnglishHome(nav);
  }

  void TearDown() override {
    close();
    installPluginChannel("url_launcher", nullptr);
    Analytics::attachTestSink(nullptr);
    Settings::_resetForTests();
    Preferences::useBackend(nullptr);
  }

  // The settings loaded afresh from the backend, as at a start of the application.
  void restartSettings() {
    Settings::_resetForTests();
    Preferences::useBackend(prefs);
    try {
      awaitTask(Settings::init());
    } catch (...) {
      // A store that cannot be opened: the settings keep their defaults.
    }
  }

  PetHomeDeps deps() {
    PetHomeDeps d = fakeHomeDeps(nav, frames, streak, controller, &log);
    d.deviceBlocked = [] { return false; };
    d.streakDays = [] { return qint64(3); };
    d.preload = [](const QString&) {};
    auto& n = d.neighbours;
    n.covering = &covering;
    n.diagnosticsPage = [this](DiagnosticsOperations operations) {
      diagnostics = std::move(operations);
      auto* w = new QWidget;
      w->setObjectName("diagnostics");
      return w;
    };
    n.collectDiagnostics = []() -> QCoro::Task<QString> { co_return QStringLiteral("report"); };
    n.supportEmailUri = [this](QString prompt, QString heading) -> QCoro::Task<QUrl> {
      log << "supportEmailUri(" + prompt + " | " + heading + ")";
      co_return supportLink;
    };
    return d;
  }

  PetHomePage& open() {
    page = new PetHomePage(deps());
    page->setObjectName("home");
    (void)nav.navigator.push(page);
    QCoreApplication::processEvents();
    frames.endFrame();  // the first frame: the controller starts
    return *page;
  }

  // The page leaves the navigator and goes.
  void close() {
    if (!page) return;
    if (Route* route = Route::of(page)) nav.navigator.removeRoute(route);
    delete page;
  }

  // The pet's animation as the test wants it.
  void pet(bool inAir, bool arrived) {
    petInAir = inAir;
    petArrived = arrived;
    page->setAnimation({[this] { return petInAir; }, [this] { return petArrived; }, [] {}, [](double, int) {}});
  }

  // The controller in the state `arrange` sets, the location picker available.
  void set(const std::function<void(FakeHomeController&)>& arrange) {
    controller->reset();
    controller->pickerAvailable = true;
    arrange(*controller);
    controller->notify();
  }

  void offer(QList<ExitCountry> countries) { controller->store.locations.announce(offeredLocations(std::move(countries))); }

  template <class W = QWidget>
  W* find(const QString& name) const {
    return nav.navigator.findChild<W*>(name);
  }
  QString text(QWidget* parent, const char* name) const {
    auto* label = parent ? parent->findChild<QLabel*>(name) : nullptr;
    return label && !label->isHidden() ? label->text() : QString("<none>");
  }
  // The top route's content, when it is a bottom sheet.
  QWidget* sheetContent() const {
    Route* top = nav.navigator.currentRoute();
    return top && top->kind() == Route::Kind::bottomSheet ? top->content() : nullptr;
  }
  // Lets a sheet rise and the loop settle.
  void settle() {
    QCoreApplication::processEvents();  // shown, so laid out with its real looks
    nav.time.advance(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
  }

  platform::prefs::Values stored;
  std::shared_ptr<platform::prefs::FakeBackend> prefs;
  TestNavigator nav;
  FakeFrames frames;
  StreakModel streak{nav.time};
  RecordingSink analytics;
  platform::engine::PluginChannel launcher;
  bool launchSucceeds = true;
  QStringList opened;
  QStringList log;
  ObservableValue<bool> covering{false};
  QUrl supportLink{"mailto:support@ostrel.app?subject=Ostrel%20support"};
  std::optional<DiagnosticsOperations> diagnostics;
  FakeHomeController* controller = nullptr;
  QPointer<PetHomePage> page;
  bool petInAir = false;
  bool petArrived = false;
};

}  // namespace ostrel::ui::testing
