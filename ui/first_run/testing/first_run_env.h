// Test support for the first-run screens: the account and consent over an
// in-memory preferences backend, a recording analytics sink, a recording URL
// launcher, and a 420 × 720 navigator on virtual time under the English texts
// whose onboarding route opens a test page named "sign-in".
#pragma once

#include <QLabel>
#include <QStringList>
#include <memory>

#include "platform/engine/plugin_channel.h"
#include "ui/account/consent.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/first_run/privacy_consent_screen.h"
#include "ui/foundation/app_routing.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/telemetry/analytics.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"

namespace ostrel::ui::testing {

class FirstRunEnv : public AccountTestEnvOn<QtAppTest> {
 protected:
  void SetUp() override {
    AccountTestEnvOn<QtAppTest>::SetUp();
    useBuildAssetFolder();
    useBackend(initialPrefs());
    start();
    awaitTask(Consent::init());
    Analytics::attachTestSink(&analytics);
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      opened << arguments.toMap().value("url").toString();
      return platform::engine::PluginResult::Value(true);
    });
    installPluginChannel("url_launcher", &launcher);
    savedOnboarding = AppRouting::onboarding;
    AppRouting::onboarding = [](QWidget*) -> QWidget* {
      auto* page = new QLabel("sign-in");
      page->setObjectName("sign-in");
      return page;
    };
    scope = new LocalizationScope(&nav.navigator, english());
    nav.navigator.resize(420, 720);
  }

  void TearDown() override {
    PrivacyConsentScreen::acceptSteps = ConsentAcceptSteps::defaults();
    AppRouting::onboarding = savedOnboarding;
    installPluginChannel("url_launcher", nullptr);
    Analytics::attachTestSink(nullptr);
    AccountTestEnvOn<QtAppTest>::TearDown();
  }

  // What the preferences hold before the test; none by default.
  virtual platform::prefs::Values initialPrefs() { return {}; }

  static const AppLocalizations& english() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }
  static const AppLocalizations& language(const char16_t* code) {
    return lookupAppLocalizations(LocaleCode::fromName(code));
  }

  // Shows `screen` as the navigator's first page.
  template <class Screen>
  Screen* show(Screen* screen) {
    (void)nav.navigator.push(screen);
    nav.navigator.show();
    QCoreApplication::processEvents();
    return screen;
  }

  int eventCount(const QString& name) const {
    int n = 0;
    for (const auto& event : analytics.events) n += event.first == name ? 1 : 0;
    return n;
  }

  TestNavigator nav;
  LocalizationScope* scope = nullptr;
  RecordingSink analytics;
  platform::engine::PluginChannel launcher;
  QStringList opened;
  std::function<QWidget*(QWidget*)> savedOnboarding;
};

}  // namespace ostrel::ui::testing
