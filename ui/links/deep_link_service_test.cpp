// The deep-link service with the application's navigator on virtual time, the
// real account store on fakes and a stub service pipe for the reload.
#include "ui/links/deep_link_service.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "platform/engine/plugin_channel.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/connection/config_builder.h"
#include "ui/connection/pending_deep_links.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/snack_host.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/locale_code.h"
#include "ui/l10n/localization_scope.h"
#include "ui/telemetry/testing/recording_analytics_sink.h"
#include "ui/theme/pet_dialog.h"

namespace ostrel::ui {
namespace {

using platform::engine::PluginResult;
using testing::awaitTask;
using testing::StubPipeServer;

// kActive is the link the account signs in with. kOffered has a different host and port, so
// importing it asks first, and the dialog names "b.example".
constexpr char kActive[] = "vless://a@a.example?pbk=K";
constexpr char kOffered[] = "vless://b@b.example:8443?pbk=K";
// The same 20-character code serves as the TV nonce and as the device-link code.
const QString kCode = QStringLiteral("Ab-_cdefghijklmnop12");

// The object name is what stack() reads to list the routes by name.
QLabel* page(const QString& name) {
  auto* label = new QLabel(name);
  label->setObjectName(name);
  return label;
}

class DeepLinkServiceTest : public testing::AccountTestEnv {
 protected:
  static void SetUpTestSuite() {
    AccountTestEnv::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
    testing::useBuildAssetFolder();
  }
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
    // Recovery links are checked against the fixture's virtual time; TearDown passes null to go
    // back to the system clock.
    DeepLinkService::_resetForTests(&time);
    Analytics::attachTestSink(&sink);
    // Gives the navigator English texts. The snack and dialog assertions compare against these,
    // and showSnack says nothing without them.
    new LocalizationScope(&navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    navigator.resize(420, 720);
    navigator.push(page("home"));
    navigator.show();
  }
  void TearDown() override {
    // Removes the plug-in and resets every static, so no listener, hook or held link carries over
    // to the next test.
    installPluginChannel("deep_links", nullptr);
    DeepLinkService::_resetForTests();
    Analytics::attachTestSink(nullptr);
    AccountTestEnv::TearDown();
  }

  // After this call, Account::configLink() is kActive, which the import tests rely on.
  void signInByEmail() { awaitTask(Account::login("acc-1", kActive, false, 3, "pro", "email", "tok")); }

  // Starts a dispatch of `uri` and lets it run until it waits.
  QCoro::Task<void> dispatch(const QString& uri) {
    // EXPECT rather than ASSERT: a link that fails to parse still dispatches a default "connect"
    // payload, and the failure is reported.
    std::optional<DeepLinkPayload> payload = DeepLinkPayload::fromUri(QUrl(uri), time);
    EXPECT_TRUE(payload) << uri.toStdString();
    auto task = DeepLinkService::dispatch(payload.value_or(DeepLinkPayload{}));
    // The returned task may still be pending, for example while the import dialog is open; tests
    // click a button and then await it.
    QCoreApplication::sendPostedEvents();
    return task;
  }

  QStringList stack() const {
    QStringList names;
    for (Route* route : navigator.routes()) names << route->content()->objectName();
    return names;
  }
  // Returns an empty string when no snack is shown, so tests can compare with "".
  QString snack() const { return navigator.snackHost()->isShowing() ? navigator.snackHost()->text() : QString(); }
  int events(const QString& name) const {
    return static_cast<int>(std::count_if(sink.events.begin(), sink.events.end(),
                                          [&](const auto& event) { return event.first == name; }));
  }
  // Only the current route is searched, so a dialog is found only while it is on top.
  PetDialog* dialog() const {
    return navigator.currentRoute() ? navigator.currentRoute()->findChild<PetDialog*>() : nullptr;
  }

  // A service whose tunnel runs and that takes every reload.
  static std::unique_ptr<StubPipeServer> runningService() {
    // Replies "true" to isRunning and a generation to reload; any other method gets no reply.
    // Every request is recorded for the import test.
    auto server = std::make_unique<StubPipeServer>(windowsServicePipePath());
    server->serve([](int fd, StubPipeServer& s) {
      const Json request = Json::parse(s.readRequest(fd).toStdString(), nullptr, false);
      const std::string method = request.is_object() ? request.value("method", "") : "";
      if (method == "isRunning") StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":true}\n");
      if (method == "reload") StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":{\"configGeneration\":2}}\n");
    });
    return server;
  }

  testing::RecordingSink sink;
  // Built with the service's own key, so while this navigator is shown
  // DeepLinkService::navigatorKey has a current state. The virtual clock drives snack timeouts.
  Navigator navigator{&DeepLinkService::navigatorKey, time};
};

TEST_F(DeepLinkServiceTest, ATvApprovalWaitsForTheSignInWithAHint) {
  // init still installs the PendingDeepLinks that is called after the sign-in below.
  awaitTask(DeepLinkService::init());  // no deep-link plug-in: nothing to dispatch
  QStringList nonces;
  DeepLinkService::tvApproveScreenBuilder = [&](const QString& nonce) {
    nonces << nonce;
    return page("tvApprove");
  };
  // Signed out, so the link is held and the sign-in hint is shown; nothing is pushed.
  auto held = dispatch("ostrel://tv?n=" + kCode);
  EXPECT_EQ(snack(), "Sign in to Ostrel on this device first — then we'll ask you to confirm the TV.");
  EXPECT_EQ(stack(), QStringList{"home"});
  // The held TV payload is not handed out, and it stays held for the sign-in.
  EXPECT_EQ(DeepLinkService::takePendingLinkClaim(), std::nullopt) << "only a device-link code is handed out";

  signInByEmail();
  PendingDeepLinks::current().consumePending();  // the main screen starts
  QCoreApplication::sendPostedEvents();
  // The builder received the nonce and its page was pushed; that routing task now waits for the
  // page to close.
  EXPECT_EQ(nonces, QStringList{kCode});
  EXPECT_EQ(stack(), (QStringList{"home", "tvApprove"}));
  EXPECT_EQ(sink.last("deeplink_open"), (Json{{"screen", "tvApprove"}}));
  // consumePending empties `_pending` before routing.
  EXPECT_FALSE(DeepLinkService::_pending);

  // Without the approval screen the link is reported and opens nothing.
  DeepLinkService::tvApproveScreenBuilder = nullptr;
  navigator.popUntilFirst();
  // Signed in with a shown navigator, so this routes at once. With no builder it stops right after
  // the analytics report.
  auto routed = dispatch("ostrel://tv?n=" + kCode);
  awaitTask(std::move(routed));
  EXPECT_EQ(events("deeplink_open"), 2);
  EXPECT_EQ(stack(), QStringList{"home"});
}

TEST_F(DeepLinkServiceTest, ADeviceLinkCodeSignedOutBelongsToTheSignInScreen) {
  QStringList opened;
  DeepLinkService::linkClaimOpener = [&](const QString& code) { opened << code; };
  // With an opener installed, the code goes to it: nothing is held and nothing is reported.
  awaitTask(dispatch("ostrel://link?c=" + kCode));
  EXPECT_EQ(opened, QStringList{kCode});
  EXPECT_FALSE(DeepLinkService::_pending);

  DeepLinkService::linkClaimOpener = nullptr;
  awaitTask(dispatch("ostrel://link?c=" + kCode));
  // With no opener the code is held, and the first take empties the slot.
  EXPECT_EQ(DeepLinkService::takePendingLinkClaim(), kCode);
  EXPECT_EQ(DeepLinkService::takePendingLinkClaim(), std::nullopt) << "handed out once";

  // Signed in another way first: the held code is dropped unshown.
  awaitTask(dispatch("ostrel://link?c=" + kCode));
  signInByEmail();
  // Signed in now, so consumePending takes the held code and drops it.
  DeepLinkService::consumePending();
  EXPECT_FALSE(DeepLinkService::_pending);
  EXPECT_EQ(snack(), "");
  EXPECT_EQ(events("deeplink_open"), 0);
}

TEST_F(DeepLinkServiceTest, ADeviceLinkCodeSignedInSaysItIsForTheNewDevice) {
  signInByEmail();
  // Shown first, so the checks below prove the device-link notice replaces it.
  navigator.snackHost()->showSnack("older notice");
  awaitTask(dispatch("https://ostrel.app/go/link?c=" + kCode));
  EXPECT_EQ(snack(), "This code signs in a new device. Scan it from the device you want to add.");
  // The notice lasts 6 seconds: it is still showing at 5999 ms and gone at 6000 ms.
  time.advance(std::chrono::milliseconds(5999));
  EXPECT_TRUE(navigator.snackHost()->isShowing());
  time.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(navigator.snackHost()->isShowing());
  EXPECT_EQ(sink.last("deeplink_open"), (Json{{"screen", "linkClaim"}}));
}

TEST_F(DeepLinkServiceTest, InitDispatchesTheLaunchLinkOnceAndListensForMore) {
  signInByEmail();
  platform::engine::PluginChannel links;
  int asked = 0;
  links.SetMethod("getInitialLink", [&](const QVariant&) {
    ++asked;
    return PluginResult::Value(QStringLiteral("ostrel://connect"));
  });
  installPluginChannel("deep_links", &links);
  // A page above home, so that the "connect" action's pop back to the first route can be seen.
  navigator.push(page("settings"));

  awaitTask(DeepLinkService::init());
  awaitTask(DeepLinkService::init());
  QCoreApplication::sendPostedEvents();
  // The second init returned early, so the launch link was asked for once.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(events("deeplink_open"), 1);
  EXPECT_EQ(stack(), QStringList{"home"}) << "connect returns to the main screen";

  navigator.push(page("settings"));
  links.Emit("link", QStringLiteral("ostrel:///connect"));
  // This text gives no payload, so only the first of the two events is routed and counted.
  links.Emit("link", QStringLiteral("not a link"));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(events("deeplink_open"), 2);
  EXPECT_EQ(stack(), QStringList{"home"});
}

TEST_F(DeepLinkServiceTest, ARecoveryLinkGoesToTheHook) {
  signInByEmail();
  QStringList kids;
  DeepLinkService::onRecovery = [&](RecoveryPayload payload) -> QCoro::Task<void> {
    kids << payload.kid;
    co_return;
  };
  // Expires 60 seconds after now, so the link passes its checks.
  const QString query = "v=1&code=" + QString(22, 'C') + "&sig=" + QString(43, 's') + "&kid=k1&exp=" +
                        QString::number(nowSeconds() + 60);
  awaitTask(dispatch("ostrel://recover?" + query));
  EXPECT_EQ(kids, QStringList{"k1"});
  EXPECT_EQ(sink.last("deeplink_open"), (Json{{"screen", "recovery"}}));
}

TEST_F(DeepLinkServiceTest, AConnectionLinkIsUsedOnlyOnceTheUserConfirms) {
  signInByEmail();
  // The tunnel reports running, so a confirmed import must also send a reload.
  auto service = runningService();
  const QString link = QStringLiteral("ostrel://config?l=") + kOffered;

  // Cancelled: nothing changes, nothing is said or sent.
  auto cancelled = dispatch(link);
  ASSERT_NE(dialog(), nullptr);
  // The labels hold their texts as rich text.
  EXPECT_TRUE(dialog()->findChild<QLabel*>("petDialogTitle")->text().contains(">Use this connection?<"));
  EXPECT_TRUE(dialog()->findChild<QLabel*>("petDialogBody")->text().contains(
      ">This link switches Ostrel to the server b.example. Continue only if you trust where the link came from.<"));
  EXPECT_EQ(dialog()->confirmButton()->text(), "Confirm");
  EXPECT_EQ(dialog()->cancelButton()->text(), "Cancel");
  dialog()->cancelButton()->click();
  awaitTask(std::move(cancelled));
  EXPECT_EQ(Account::configLink(), kActive);
  EXPECT_EQ(events("config_restore"), 0);
  // A cancelled import sends no request at all, not even the isRunning query.
  EXPECT_TRUE(service->requests().isEmpty());
  EXPECT_EQ(snack(), "");

  // Confirmed: saved, reported, the running tunnel reloaded, and said.
  auto confirmed = dispatch(link);
  ASSERT_NE(dialog(), nullptr);
  dialog()->confirmButton()->click();
  awaitTask(std::move(confirmed));
  EXPECT_EQ(Account::configLink(), kOffered);
  EXPECT_EQ(sink.last("config_restore"), (Json{{"src", "telegram"}}));
  QStringList methods;
  Json reload;
  for (const QByteArray& line : service->requests()) {
    const Json request = Json::parse(line.toStdString());
    methods << QString::fromStdString(request.value("method", ""));
    if (methods.last() == "reload") reload = request;
  }
  // The running check comes first, then the reload.
  EXPECT_EQ(methods, (QStringList{"isRunning", "reload"}));
  // The reload must carry kOffered's built core configuration, serialized as a JSON string.
  EXPECT_NE(reload.dump().find(Json(buildCoreConfig(kOffered).toStdString()).dump()), std::string::npos)
      << "the reload carries the offered link's document";
  EXPECT_EQ(snack(), "Connection restored");

  // The active link again: no question, no message.
  navigator.snackHost()->hideSnack();
  // kOffered is now the active link, so _importConfig returns before asking.
  awaitTask(dispatch(link));
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(snack(), "");
  EXPECT_EQ(events("config_restore"), 1);
}

TEST_F(DeepLinkServiceTest, NothingIsImportedWithoutAHostOrWhileSignedOut) {
  // Signed out, so the link is only held and no dialog opens.
  awaitTask(dispatch(QStringLiteral("ostrel://config?l=") + kOffered));
  EXPECT_EQ(dialog(), nullptr) << "held until the sign-in";
  signInByEmail();
  auto routed = dispatch(QStringLiteral("ostrel://config?l=vless://"));
  EXPECT_EQ(dialog(), nullptr);
  awaitTask(std::move(routed));
  EXPECT_EQ(Account::configLink(), kActive);
  EXPECT_EQ(events("config_restore"), 0);
}

}  // namespace
}  // namespace ostrel::ui
