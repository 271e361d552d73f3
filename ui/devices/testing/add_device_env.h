// Test support: the add-device screen on a navigator with the English texts,
// its pairing controller over fake backend operations on virtual time, and a
// way to bring it to each phase. The account and the device list come from
// the loopback fixture underneath. Test code only.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

#include "ui/account/testing/account_test_env.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/devices/add_device_screen.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/testing/fake_frames.h"
#include "ui/foundation/testing/reply_gate.h"
#include "ui/foundation/testing/run_loop_until.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/settings/tv_platform.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui::testing {

class AddDeviceEnv : public AccountTestEnvOn<ApiLoopbackTest> {
 protected:
  using Phase = AddDevicePhase;

  void SetUp() override {
    AccountTestEnvOn::SetUp();
    start();
    signIn("acc-1", "tok", "A");
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    applyPetTheme(&nav.navigator);
    nav.navigator.resize(420, 720);
    auto* opener = new QWidget;
    opener->setObjectName("opener");
    (void)nav.navigator.push(opener);
    // No list unless a test gives one: the limit stays unknown.
    primary.always("GET", "/api/devices", LoopbackReply::json(500, "{}"));
    fallback.always("GET", "/api/devices", LoopbackReply::json(500, "{}"));
  }
  void TearDown() override {
    // A device-list request still in flight would end after the client it runs on.
    // Pages above the screen go first: back on top, it loads its device count again.
    if (screen) {
      if (Route* own = Route::of(screen)) nav.navigator.popUntil(own);
      EXPECT_TRUE(runLoopUntil([&] { return !screen || screen->state().loadsRunning == 0; }));
    }
    if (screen) nav.navigator.popUntilFirst();
    QCoreApplication::processEvents();
    AddDeviceScreen::tvLayout = nullptr;
    TvPlatform::isTv.reset();
    AccountTestEnvOn::TearDown();
  }
  void answerList(const QByteArray& body) {
    primary.always("GET", "/api/devices", LoopbackReply::json(200, body));
  }

  AddDeviceScreenDeps deps() {
    AddDeviceScreenDeps d;
    d.frames = &frames;
    d.makeController = [this] {
      auto c = std::make_unique<AddDeviceController>(nav.time);
      c->create = [this](QString) { return createOp(); };
      c->status = [this](QString, QString) { return statusOp(); };
      c->approve = [this](QString, QString, bool allow) { return approveOp(allow); };
      c->token = [] { return QStringLiteral("tok"); };
      c->maxAutoRenewals = maxAutoRenewals;
      return c;
    };
    return d;
  }

  // Pushes the screen; its first code comes back at once unless held.
  AddDeviceScreen& open() {
    screen = new AddDeviceScreen(deps());
    closed = nav.navigator.push(screen);
    QCoreApplication::processEvents();
    return *screen;
  }
  // Lets the device list's load finish.
  bool untilListLoaded() {
    return runLoopUntil([&] { return primary.hits("GET", "/api/devices") >= 1 && screen->state().limit.has_value(); });
  }

  // Brings an open screen (showing a code) to `phase`.
  void reach(Phase phase) {
    using namespace std::chrono_literals;
    AddDeviceController& c = screen->controller();
    switch (phase) {
      case Phase::creating:
        createGate.close();
        (void)c.renew();
        break;
      case Phase::showing:
        break;
      case Phase::claimed:
        statusReply = {LinkState::claimed, claimName, 0};
        nav.time.advance(2s);
        statusReply = {LinkState::waiting};
        break;
      case Phase::answering:
        reach(Phase::claimed);
        approveGate.close();
        (void)c.allow();
        break;
      case Phase::approved:
        reach(Phase::claimed);
        approveReply = {LinkApproveStatus::approved, claimName};
        (void)c.allow();
        break;
      case Phase::expired:
        c.maxAutoRenewals = 0;
        nav.time.advance(std::chrono::seconds(lifetime));
        break;
      case Phase::error:
        createReply = LinkCreateResult{createError};
        (void)c.renew();
        break;
    }
    QCoreApplication::processEvents();
  }

  QCoro::Task<LinkCreateResult> createOp() {
    ++createCalls;
    auto wait = createGate.pass();
    co_await wait;
    LinkCreateResult result = createReply.value_or(LinkCreateResult{
        LinkCreateStatus::created, QStringLiteral("code-%1").arg(createCalls),
        QStringLiteral("https://ostrel.example/link?c=code-%1").arg(createCalls), lifetime});
    co_return result;
  }
  QCoro::Task<LinkStatusResult> statusOp() {
    ++statusCalls;
    auto wait = statusGate.pass();
    co_await wait;
    LinkStatusResult result = statusReply;
    co_return result;
  }
  QCoro::Task<LinkApproveResult> approveOp(bool allow) {
    approveArgs.append(allow);
    auto wait = approveGate.pass();
    co_await wait;
    LinkApproveResult result = approveReply;
    co_return result;
  }

  TestNavigator nav;
  FakeFrames frames;
  QPointer<AddDeviceScreen> screen;
  std::optional<PendingResult<QVariant>> closed;

  int lifetime = 600;
  int maxAutoRenewals = 3;
  QString claimName = "";
  LinkCreateStatus createError = LinkCreateStatus::noAccount;
  std::optional<LinkCreateResult> createReply;  // none: a new code each time
  LinkStatusResult statusReply{LinkState::waiting};
  LinkApproveResult approveReply{LinkApproveStatus::approved};
  ReplyGate createGate, statusGate, approveGate;
  int createCalls = 0;
  int statusCalls = 0;
  QList<bool> approveArgs;
};

}  // namespace ostrel::ui::testing
