// Test support: the sign-in screen in English in a 420 × 720 navigator on the
// loopback backend's virtual time, with frames the test ends, a recording URL
// opener, a fake home page and the e-mail opt-in already answered. Test code
// only.
#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

#include "platform/engine/plugin_channel.h"
#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/api/provisioning_capability.h"
#include "ui/foundation/app_lifecycle.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/links/deep_link_service.h"
#include "ui/signin/pet_auth_screen.h"
#include "ui/signin/qr_scan_screen.h"
#include "ui/signin/sign_in_neighbours.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui::testing {

inline const AppLocalizations& englishTexts() { return lookupAppLocalizations(LocaleCode::fromName(u"en")); }

class PetAuthFixture : public SignInLoopbackTest {
 protected:
  void SetUp() override {
    SignInLoopbackTest::SetUp();
    useBuildAssetFolder();
    DeepLinkService::_resetForTests();
    awaitTask(Account::markEmailOptinAsked());
    applyPetTheme(&navigator);
    new LocalizationScope(&navigator, englishTexts());
    navigator.resize(420, 720);
    navigator.show();
    SignInNeighbours::home = [] {
      auto* home = new QWidget;
      home->setObjectName("home");
      return home;
    };
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      opened.append(arguments.toMap().value("url").toString());
      nonceAtLaunch.append(Account::tgPendingNonce());
      return platform::engine::PluginResult::Value(launchAnswer);
    });
    installPluginChannel("url_launcher", &launcher);
  }
  void TearDown() override {
    installPluginChannel("url_launcher", nullptr);
    QrScanSupport::availableForTests = false;
    QrScanPlatform::restoreDefaults();
    AppLifecycle::resetForTests();
    SignInNeighbours::restoreDefaults();
    while (navigator.depth() > 0) navigator.removeRoute(navigator.currentRoute());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DeepLinkService::_resetForTests();
    SignInLoopbackTest::TearDown();
  }

  PetAuthScreen* open() {
    PetAuthScreenDeps deps;
    deps.frames = &frames;
    deps.linkClaim.time = &time;
    screen = new PetAuthScreen(englishTexts(), deps);
    navigator.push(screen);
    return screen;
  }
  // The object names of the routes' contents, from the bottom up.
  QStringList stack() const {
    QStringList names;
    for (Route* route : navigator.routes()) names << route->content()->objectName();
    return names;
  }
  QString snackText() const {
    return navigator.snackHost()->isShowing() ? navigator.snackHost()->text() : QString();
  }
  // Lets the API client's waits run out one after the other until `done`.
  // A wait asked before the call (under load the client may be that far
  // ahead) is run out like the later ones.
  bool runWaitsUntil(const std::function<bool()>& done, int rounds = 200) {
    for (int round = 0; round < rounds; ++round) {
      if (!runLoopUntil([&] { return done() || clock.untilNextWaitEnds().has_value(); })) return false;
      if (done()) return true;
      time.advance(*clock.untilNextWaitEnds());
    }
    return done();
  }

  NavigatorKey key;
  Navigator navigator{&key, time};
  FakeFrames frames;
  PetAuthScreen* screen = nullptr;
  platform::engine::PluginChannel launcher;
  QStringList opened;
  QStringList nonceAtLaunch;
  bool launchAnswer = true;
};

}  // namespace ostrel::ui::testing
