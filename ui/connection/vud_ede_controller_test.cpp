/*
 * Checks VudEdeController's event gating, link parsing, exit-country choice, session getters,
 * message loading, location picker and phase table. Each test builds a controller with make() and
 * sets its underscore internals directly. Results are read through the events stream, the changed
 * signal, fake time, queued geo answers, engine call counts and analytics. SetUp signs an account
 * in with kLink, so link-based getters read that link until a test saves another config.
 */
#include "ui/connection/vud_ede_controller.h"

#include <gtest/gtest.h>

#include "ui/connection/testing/vud_ede_test_env.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::countEvents;
using testing::geoAt;

class VudEdeControllerTest : public testing::VudEdeTestEnv {
 protected:
  // Runs before every test, so the controller from make() starts with kLink as its saved config;
  // LinkHostAndTransport relies on its host a.example and transport tcp.
  void SetUp() override {
    VudEdeTestEnv::SetUp();
    signIn("acc-1", "tok", kLink);
  }

  // Listens to the controller's notify step and to its events.
  void listen(VudEdeController& c) {
    // Both listeners append to one trace, so a test can check whether the changed signal comes
    // before, after or without the event.
    QObject::connect(&c, &Observable::changed, &context, [this] { trace << "notify"; });
    c.events().listen(&context, [this](const VudEdeEvent& e) { trace << e.eventName(); });
  }

  // Owns both connections, so they end when the fixture is destroyed.
  QObject context;
  QStringList trace;
};

TEST_F(VudEdeControllerTest, FailureEventsFollowTheCancelAndThePhase) {
  auto& c = make();
  listen(c);
  EXPECT_EQ(c.phase(), VudEdePhase::disconnected);

  // With a cancel pending, the two failure events produce neither notify nor delivery, while
  // ServerChangedEvent, which connectFailureOf maps to none, still arrives.
  c._cancelRequested = true;
  c._emit(ConnectErrorEvent(true));
  c._emit(VpnPermissionDeniedEvent());
  EXPECT_TRUE(trace.isEmpty()) << "failures of a cancelled connect stay silent";
  c._emit(ServerChangedEvent());  // no failure: delivered even during a cancel
  EXPECT_EQ(trace, (QStringList{"ServerChangedEvent"}));

  c._cancelRequested = false;
  trace.clear();
  // Without a cancel and while disconnected, a failure first notifies and then delivers its event.
  c._emit(ConnectErrorEvent(false, QString("boom")));
  EXPECT_EQ(trace, (QStringList{"notify", "ConnectErrorEvent"}));

  // Once connected, the same failure is delivered with no notify.
  c._applyConnected(true);
  trace.clear();
  c._emit(ConnectErrorEvent(true));
  EXPECT_EQ(trace, (QStringList{"ConnectErrorEvent"})) << "while connected: no notify";
}

TEST_F(VudEdeControllerTest, EventsReachOnlyListenersPresentAndNothingAfterDispose) {
  auto& c = make();
  // Emitted before any listener exists, limit 3 is never seen later, so the stream does not replay
  // earlier events.
  c._emit(DeviceLimitEvent(3));
  QList<qint64> limits;
  QList<std::optional<ConnectFailure>> kinds;
  c.events().listen(&context, [&](const VudEdeEvent& e) {
    // Records the failure kind of each event: none for DeviceLimitEvent(5), consent for
    // VpnConsentUnavailableEvent.
    kinds << connectFailureOf(e);
    if (auto* limit = dynamic_cast<const DeviceLimitEvent*>(&e)) limits << limit->limit;
  });
  c._emit(DeviceLimitEvent(5));
  c._emit(VpnConsentUnavailableEvent());

  // Closes the stream, so DeviceLimitEvent(7) reaches no listener.
  c.dispose();
  c._emit(DeviceLimitEvent(7));
  EXPECT_EQ(limits, (QList<qint64>{5})) << "no earlier event, nothing after dispose";
  EXPECT_EQ(kinds, (QList<std::optional<ConnectFailure>>{std::nullopt, ConnectFailure::consent}));
  EXPECT_TRUE(c.events().isClosed());
}

TEST_F(VudEdeControllerTest, ProtocolLabelNamesTheActiveLinksSecurity) {
  struct Case {
    const char* link;
    const char* label;
  };
  // With no security parameter the label falls back to TLS, an unknown value is upper-cased, and a
  // link whose port is not a number yields just VLESS.
  const Case cases[] = {
      {"vless://id@h.example:443?type=tcp", "VLESS · TLS"},
      {"vless://id@h.example:443?security=tls&type=xhttp", "VLESS · TLS"},
      {"vless://id@h.example:443?security=reality", "VLESS · Reality"},
      {"vless://id@h.example:443?security=xyz", "VLESS · XYZ"},
      {"vless://id@h.example:x?security=reality", "VLESS"},
  };
  auto& c = make();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.link);
    // The same controller reports each newly saved link's label, with no new controller needed.
    awaitTask(Account::saveConfig(k.link));
    EXPECT_EQ(c.protocolLabel(), k.label);
  }
}

TEST_F(VudEdeControllerTest, LinkHostAndTransport) {
  auto& c = make();
  // With no argument both getters read the signed-in kLink; a non-numeric port or an opaque URL
  // gives an empty host, and the transport is lower-cased.
  EXPECT_EQ(c._linkHost(), "a.example");
  EXPECT_EQ(c._linkTransport(), "tcp");
  EXPECT_EQ(c._linkTransport(QString("vless://id@b.example?type=XHTTP")), "xhttp");
  EXPECT_EQ(c._linkHost(QString("vless://id@b.example:x")), "");
  EXPECT_EQ(c._linkHost(QString("vless:opaque")), "");
}

TEST_F(VudEdeControllerTest, EffectiveExitCountryFollowsChoicePauseAndDisabledBlock) {
  auto& c = make();
  EXPECT_EQ(c.effectiveExitCountry(), "") << "automatic";
  awaitTask(Settings::setExitCountry("DE"));
  EXPECT_EQ(c.exitCountry(), "DE");
  EXPECT_EQ(c.effectiveExitCountry(), "DE");

  // A disabled block for the chosen country forces the automatic choice; a block naming another
  // country leaves DE in force.
  c._locationBlock = SubLocation{.requested = "DE", .served = std::nullopt, .fallback = false, .reason = ExitLocationReason::disabled};
  EXPECT_EQ(c.effectiveExitCountry(), "");
  c._locationBlock = SubLocation{.requested = "FR", .served = std::nullopt, .fallback = false, .reason = ExitLocationReason::disabled};
  EXPECT_EQ(c.effectiveExitCountry(), "DE") << "a block of another country";

  // A pause one hour ahead also yields automatic; advancing exactly 3600 s ends it, so the pause
  // holds only before its deadline.
  c._countryPausedUntil = time.now() + std::chrono::seconds(3600);
  EXPECT_EQ(c.effectiveExitCountry(), "");
  time.advance(std::chrono::seconds(3600));
  EXPECT_EQ(c.effectiveExitCountry(), "DE");
}

TEST_F(VudEdeControllerTest, ExitFallbackGettersAndNoticeWaitForTheTunnelsCountry) {
  auto& c = make();
  listen(c);
  awaitTask(Settings::setExitCountry("DE"));
  // A fallback block for the chosen country turns exitFallbackActive on and exitFallbackServed
  // returns the block's served code.
  c._locationBlock = SubLocation{.requested = "DE", .served = "NL", .fallback = true,
                                 .reason = ExitLocationReason::unavailable};
  EXPECT_TRUE(c.exitFallbackActive());
  EXPECT_EQ(c.exitFallbackServed(), "NL");

  // The pending notice stays unsent while disconnected and right after connecting, since it waits
  // for a geo lookup through the tunnel.
  c._exitFallbackNoticePending = true;
  c._maybeEmitExitFallbackNotice();
  EXPECT_TRUE(c._exitFallbackNoticePending) << "due while the tunnel is down";
  c._applyConnected(true);
  c._maybeEmitExitFallbackNotice();
  EXPECT_TRUE(c._exitFallbackNoticePending) << "waits for the lookup through the tunnel";

  std::optional<ExitCountryFallbackEvent> seen;
  c.events().listen(&context, [&](const VudEdeEvent& e) {
    if (auto* f = dynamic_cast<const ExitCountryFallbackEvent*>(&e)) seen = *f;
  });
  // Queueing a geo answer and advancing 1200 ms lets the lookup run, which emits the notice with
  // the block's values and clears the pending flag.
  geo.answers = {geoAt("203.0.113.9", "nl")};
  time.advance(std::chrono::milliseconds(1200));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->requested, "DE");
  EXPECT_EQ(seen->served, "NL");
  EXPECT_EQ(seen->reason, ExitLocationReason::unavailable);
  EXPECT_FALSE(c._exitFallbackNoticePending);

  // Once the block names a country other than the chosen DE, both fallback getters turn off.
  c._locationBlock->requested = "FR";
  EXPECT_FALSE(c.exitFallbackActive());
  EXPECT_EQ(c.exitFallbackServed(), "");
}

TEST_F(VudEdeControllerTest, SessionGettersWhileConnected) {
  auto& c = make();
  // Before a connect the session is zero and usingSavedRoute stays false even with its flag set.
  EXPECT_EQ(c.session(), std::chrono::milliseconds(0));
  c._usingSavedRoute = true;
  EXPECT_FALSE(c.usingSavedRoute()) << "only while connected";
  c._applyConnected(true);
  c._usingSavedRoute = true;
  // The session length follows the fake clock from the connect: advancing 5 s gives 5 s.
  time.advance(std::chrono::seconds(5));
  EXPECT_EQ(c.session(), std::chrono::seconds(5));
  EXPECT_TRUE(c.usingSavedRoute());

  // Engaging the brake makes it active; retryNow lifts it, logs retry_brake_try_now once and
  // queries isPrepared once, and a second call with no brake adds no query.
  c.retryBrake.engaged = true;
  c.retryBrake.level = 4;
  EXPECT_TRUE(c.retryBrakeActive());
  awaitTask(c.retryNow());
  pump();
  EXPECT_FALSE(c.retryBrakeActive());
  EXPECT_EQ(countEvents(analytics, "retry_brake_try_now"), 1);
  EXPECT_EQ(engine->count("isPrepared"), 1);
  awaitTask(c.retryNow());
  EXPECT_EQ(engine->count("isPrepared"), 1) << "no brake, nothing to lift";

  EXPECT_FALSE(c.serverSwitchCoolingDown());
  // Registering a switch at the current time starts the switch cooldown.
  c._switchPolicy.registerSwitch(time.now());
  EXPECT_TRUE(c.serverSwitchCoolingDown());
}

TEST_F(VudEdeControllerTest, MalformedMessagesKeepThePreviousList) {
  auto& c = make();
  messagesAnswer = Json::parse(R"({"messages":[{"id":"b"}]})");
  awaitTask(c.loadMessages());
  ASSERT_EQ(c.messages.size(), 1);
  // A title of the wrong type makes loadMessages throw MessageFormatError and keeps the earlier
  // one-message list with id b.
  messagesAnswer = Json::parse(R"({"messages":[{"id":"b","title":3}]})");
  EXPECT_THROW(awaitTask(c.loadMessages()), MessageFormatError);
  EXPECT_EQ(c.messages.size(), 1);
  EXPECT_EQ(c.messages.value(0).id, "b");
}

TEST_F(VudEdeControllerTest, LocationPickerNeedsOfferedCountriesAndTheRemoteSwitch) {
  auto& c = make();
  // The picker needs enabled locations with at least one country and the remote setting allowed;
  // taking away either turns it off.
  EXPECT_FALSE(c.locationPickerAvailable()) << "the disabled default";
  ExitLocations offered;
  offered.enabled = true;
  ExitCountry germany;
  germany.code = "DE";
  offered.countries = {germany};
  c.exitLocations().locations.setValue(offered);
  EXPECT_TRUE(c.locationPickerAvailable());
  awaitTask(Settings::setLocationPickerAllowed(false));
  EXPECT_FALSE(c.locationPickerAvailable());
  awaitTask(Settings::setLocationPickerAllowed(true));
  offered.countries.clear();
  c.exitLocations().locations.setValue(offered);
  EXPECT_FALSE(c.locationPickerAvailable()) << "no country offered";
}

TEST_F(VudEdeControllerTest, PhaseTable) {
  using P = VudEdePhase;
  // Samples of the table: blocked and disconnected go both ways, disconnecting never reaches
  // connected, and connecting cannot become blocked.
  EXPECT_TRUE(isPhaseTransition(P::disconnected, P::connecting));
  EXPECT_TRUE(isPhaseTransition(P::connected, P::connecting));
  EXPECT_TRUE(isPhaseTransition(P::blocked, P::disconnected));
  EXPECT_TRUE(isPhaseTransition(P::disconnected, P::blocked));
  EXPECT_FALSE(isPhaseTransition(P::disconnecting, P::connected));
  EXPECT_FALSE(isPhaseTransition(P::connecting, P::blocked));
}

}  // namespace
}  // namespace ostrel::ui
