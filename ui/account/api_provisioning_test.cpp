// A verify answer that the backend finishes later: the stored capability, its
// poll on virtual time, and its resumption.
#include <gtest/gtest.h>

#include "ui/account/testing/sign_in_loopback_fixture.h"
#include "ui/api/api_client.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::LoopbackReply;

// Routes the loopback servers answer on; replies queued on the same route are served in order.
constexpr char kPollPath[] = "/api/auth/provision/poll";
constexpr char kVerifyPath[] = "/api/auth/email/verify";

// Builds on the base fixture's virtual time, fake secure store, primary and fallback loopback
// bases and recorded delays.
class ApiProvisioningTest : public testing::SignInLoopbackTest {
 protected:
  // Whole seconds of virtual time, cut by integer division: 12345 ms gives 12. Every expiry in
  // these tests is in these seconds.
  qint64 nowSeconds() const { return time.nowMs() / 1000; }

  // A "pending" verify answer whose provisioning expires `lifetime` from now.
  LoopbackReply pendingVerify(std::chrono::seconds lifetime = 600s) {
    // The id, secret and device id come back in each poll body; the expiry is absolute, so at 1000
    // s with the default lifetime it is 1600.
    Json answer{{"status", "pending"}, {"provision_id", "p1"}, {"provision_secret", "s1"}, {"device_id", "d1"},
                {"expires_at", nowSeconds() + lifetime.count()}};
    return LoopbackReply::json(200, QByteArray::fromStdString(answer.dump()));
  }
  static LoopbackReply signedIn() {
    // All three required members are non-blank, so this payload completes a sign-in.
    return LoopbackReply::json(200, R"({"token":"t","config":"c","account_id":"a"})");
  }
  std::optional<QString> capability() {
    // Returns the raw stored text, so tests can tell a deleted capability from one left in place
    // unchanged.
    auto it = storage.values.find(kProvisioningCapabilityKey);
    return it == storage.values.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  void storeCapability(const ProvisioningCapability& stored) {
    // Stores the capability as its toJson form, the same document the client itself writes.
    storage.values[kProvisioningCapabilityKey] = QString::fromStdString(stored.toJson().dump());
  }
};

TEST_F(ApiProvisioningTest, PendingVerifyIsStoredAndPolledWithTheAskedWaits) {
  // Queued polls: 202 asking for 120 s, 202 with no header, a stall on the primary (and on the
  // fallback), then the sign-in.
  primary.on("POST", kVerifyPath, pendingVerify());
  primary.on("POST", kPollPath, LoopbackReply::json(202, "{}", {{"Retry-After", "120"}}));
  primary.on("POST", kPollPath, LoopbackReply::json(202, "{}"));
  primary.on("POST", kPollPath, LoopbackReply::stalled());
  primary.on("POST", kPollPath, signedIn());
  fallback.on("POST", kPollPath, LoopbackReply::stalled());
  // Computed at the same virtual instant as pendingVerify's expiry, so it matches the stored
  // "expires_at".
  const qint64 expiresAt = nowSeconds() + 600;
  auto verify = ApiClient::emailVerify("a@b.c", "123456");

  ASSERT_TRUE(untilWaits(1));
  // The capability is already stored by the first wait: version 2, the answer's id, secret and
  // device id, its expiry, and "email" from the verify call.
  EXPECT_EQ(capability(), QString(R"({"version":2,"id":"p1","secret":"s1","device_id":"d1","expires_at":)") +
                              QString::number(expiresAt) + R"(,"auth_method":"email"})");
  const testing::LoopbackRequest poll = primary.requests().last();
  EXPECT_EQ(poll.path(), kPollPath);
  EXPECT_EQ(poll.body, R"({"provision_id":"p1","provision_secret":"s1","device_id":"d1"})");
  EXPECT_EQ(clock.delays.back(), 30s);  // 120 s asked, 30 s at most
  // Advancing by exactly the recorded wait releases the next poll round.
  time.advance(30s);

  ASSERT_TRUE(untilWaits(2));
  EXPECT_EQ(clock.delays.back(), 1s);  // no Retry-After: the shortest wait
  time.advance(1s);

  // No answer from either base within the time limit: the gate holds longer than 1 s.
  ASSERT_TRUE(testing::runLoopUntil([&] { return primary.hits("POST", kPollPath) == 3; }));
  // Each stalled request is given up after 20 s of virtual time; the first is retried on the
  // fallback base.
  time.advance(20s);
  ASSERT_TRUE(testing::runLoopUntil([&] { return fallback.hits("POST", kPollPath) == 1; }));
  time.advance(20s);
  ASSERT_TRUE(untilWaits(3));
  // Both stalled attempts closed the gate, so the third wait is the gate's remaining time rather
  // than the 1 s minimum.
  const auto held = ApiClient::_gates(ApiGatedEndpoint::provisionPoll).remaining(time.now());
  EXPECT_GT(held, 1s);
  EXPECT_EQ(clock.delays.back(), held);
  time.advance(held);

  const std::optional<Json> payload = finished(verify);
  // The verify task gives the sign-in payload plus "_provisioning_ack_required", which tells the
  // completion to acknowledge afterwards.
  EXPECT_EQ(payload, (Json{{"token", "t"}, {"config", "c"}, {"account_id", "a"}, {"_provisioning_ack_required", true}}));
  EXPECT_TRUE(capability());  // until the sign-in acknowledges it
  // Four primary polls: the 120→30 s wait, the 1 s wait, the stall and the sign-in; the fallback
  // request is counted separately.
  EXPECT_EQ(primary.hits("POST", kPollPath), 4);
}

TEST_F(ApiProvisioningTest, PollEndsOnTheBackendsVerdict) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    bool stored;  // the capability after the poll
  };
  // Only a 404 deletes the capability. Other failures, and a 200 with a blank token, end the
  // verify with none but keep the capability for a later resumption.
  const Case cases[] = {
      {"forgotten", LoopbackReply::json(404, "{}"), false},
      {"server error", LoopbackReply::json(500, "{}"), true},
      {"throttled", LoopbackReply::json(429, "{}"), true},
      {"unauthorised", LoopbackReply::json(403, "{}"), true},
      {"no token", LoopbackReply::json(200, R"({"token":""})"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopens the gate so that a failure recorded in an earlier case cannot end this case's poll
    // before its request is sent.
    ApiClient::_gates(ApiGatedEndpoint::provisionPoll).recordSuccess();
    primary.on("POST", kVerifyPath, pendingVerify());
    primary.on("POST", kPollPath, c.reply);
    EXPECT_FALSE(awaitTask(ApiClient::emailVerify("a@b.c", "1")));
    EXPECT_EQ(capability().has_value(), c.stored);
  }
  // A closed gate ends the poll as well, without a request.
  ApiClient::_gates(ApiGatedEndpoint::provisionPoll).recordFailure(time.now(), 10);
  const int sent = primary.hits("POST", kPollPath);
  // Stored directly because this path starts from resumption, not from a verify answer.
  storeCapability({"p1", "s1", "d1", nowSeconds() + 600, "email"});
  EXPECT_FALSE(awaitTask(ApiClient::resumeProvisioning()));
  EXPECT_EQ(primary.hits("POST", kPollPath), sent);
  EXPECT_TRUE(capability());
}

TEST_F(ApiProvisioningTest, InvalidPendingAnswerGivesNoneAndStoresNothing) {
  // Each change breaks one member: the expiry must be a JSON integer, the id non-empty, and the
  // secret present.
  const std::pair<const char*, Json> invalid[] = {
      {"expiry as text", {{"expires_at", "4102444800"}}},
      {"expiry as real", {{"expires_at", 4102444800.5}}},
      {"empty id", {{"provision_id", ""}}},
      {"no secret", {{"provision_secret", nullptr}}},
  };
  for (const auto& [name, change] : invalid) {
    SCOPED_TRACE(name);
    Json answer{{"status", "pending"}, {"provision_id", "p1"}, {"provision_secret", "s1"}, {"device_id", "d1"},
                {"expires_at", 4102444800}};
    // update replaces only the changed member, so the rest of the answer stays valid.
    answer.update(change);
    primary.on("POST", kVerifyPath, LoopbackReply::json(200, QByteArray::fromStdString(answer.dump())));
    EXPECT_FALSE(awaitTask(ApiClient::emailVerify("a@b.c", "1")));
  }
  EXPECT_FALSE(capability());
  EXPECT_EQ(primary.hits("POST", kPollPath), 0);

  // A store that cannot keep it: nothing to poll either.
  storage.setMode(testing::FakeSecureStorage::Mode::kFailWrite);
  primary.on("POST", kVerifyPath, pendingVerify());
  EXPECT_FALSE(awaitTask(ApiClient::emailVerify("a@b.c", "1")));
  EXPECT_EQ(primary.hits("POST", kPollPath), 0);
}

TEST_F(ApiProvisioningTest, ExpiryDuringThePollDeletesTheCapability) {
  // The answer expires 2 s after the start, and each round waits the 1 s minimum: rounds at 0 s
  // and 1 s, with the expiry reached at 2 s.
  primary.on("POST", kVerifyPath, pendingVerify(2s));
  primary.on("POST", kPollPath, LoopbackReply::json(202, "{}"));
  auto verify = ApiClient::emailVerify("a@b.c", "1");
  for (std::size_t round = 1; round <= 2; ++round) {
    ASSERT_TRUE(untilWaits(round));
    time.advance(1s);
  }
  // Reaching the expiry ends the verify with none and deletes the capability, after only the two
  // polls.
  EXPECT_FALSE(finished(verify));
  EXPECT_FALSE(capability());
  EXPECT_EQ(primary.hits("POST", kPollPath), 2);
}

TEST_F(ApiProvisioningTest, ResumptionJoinsTheRunningPoll) {
  primary.on("POST", kVerifyPath, pendingVerify());
  primary.on("POST", kPollPath, LoopbackReply::json(202, "{}", {{"Retry-After", "5"}}));
  primary.on("POST", kPollPath, signedIn());
  auto verify = ApiClient::emailVerify("a@b.c", "1");
  ASSERT_TRUE(untilWaits(1));
  auto resume = ApiClient::resumeProvisioning();  // the fake store answers at once: joined already
  // The running-poll registry is keyed by provision id.
  EXPECT_TRUE(ApiClient::_provisioningPolls().running("p1"));
  time.advance(5s);

  const Json signedInPayload{{"token", "t"}, {"config", "c"}, {"account_id", "a"}, {"_provisioning_ack_required", true}};
  EXPECT_EQ(finished(verify), signedInPayload);
  Json resumed = signedInPayload;
  // Only the resumed caller gets the method, taken from the stored capability.
  resumed["_provisioning_auth_method"] = "email";
  EXPECT_EQ(finished(resume), resumed);
  EXPECT_EQ(primary.hits("POST", kPollPath), 2);  // one request per round for both callers
  // A single recorded delay, the shared 5 s, shows that the joining caller started no timer of its
  // own.
  EXPECT_EQ(clock.delays.size(), 1u);
  EXPECT_FALSE(ApiClient::_provisioningPolls().running("p1"));
}

TEST_F(ApiProvisioningTest, ResumptionReadsTheStoredCapability) {
  EXPECT_FALSE(awaitTask(ApiClient::resumeProvisioning()));  // nothing stored

  // Truncated JSON and a version 3 document are both unusable: resumption gives none, sends
  // nothing and leaves them stored.
  for (const QString& document : {QString("{"), QString(R"({"version":3,"id":"p1","secret":"s1",)"
                                                         R"("device_id":"d1","expires_at":4102444800})")}) {
    storage.values[kProvisioningCapabilityKey] = document;
    EXPECT_FALSE(awaitTask(ApiClient::resumeProvisioning()));
    EXPECT_EQ(capability(), document);  // left in place
  }
  EXPECT_EQ(primary.hits(), 0);

  // A document without a method completes as "pending", with the stored id,
  // secret and device id.
  storage.values[kProvisioningCapabilityKey] =
      QString(R"({"version":1,"id":"p9","secret":"s9","device_id":"d9","expires_at":%1})").arg(nowSeconds() + 60);
  primary.on("POST", kPollPath, signedIn());
  const std::optional<Json> payload = awaitTask(ApiClient::resumeProvisioning());
  ASSERT_TRUE(payload);
  EXPECT_EQ((*payload)["_provisioning_auth_method"], "pending");
  // The poll body is built from the stored id, secret and device id.
  EXPECT_EQ(primary.requests().last().body, R"({"provision_id":"p9","provision_secret":"s9","device_id":"d9"})");

  // An expired one is deleted without a request.
  storeCapability({"p1", "s1", "d1", nowSeconds() - 1, "email"});
  EXPECT_FALSE(awaitTask(ApiClient::resumeProvisioning()));
  EXPECT_FALSE(capability());
  // The single hit is the version 1 poll above; the expired capability sent nothing.
  EXPECT_EQ(primary.hits(), 1);
}

TEST_F(ApiProvisioningTest, TheTestResetForgetsRunningPolls) {
  // Expires 1 s from now, so the first 1 s wait reaches the expiry.
  storeCapability({"p1", "s1", "d1", nowSeconds() + 1, "email"});
  primary.on("POST", kPollPath, LoopbackReply::json(202, "{}"));
  auto resume = ApiClient::resumeProvisioning();
  ASSERT_TRUE(untilWaits(1));
  EXPECT_TRUE(ApiClient::_provisioningPolls().running("p1"));
  // The reset keeps the same bases and clock but forgets the registry of running polls.
  ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}, .time = &clock});
  EXPECT_FALSE(ApiClient::_provisioningPolls().running("p1"));
  time.advance(1s);  // the poll itself runs to its expiry
  // The orphaned poll still reaches its expiry, ends with none and deletes the capability.
  EXPECT_FALSE(finished(resume));
  EXPECT_FALSE(capability());
}

TEST_F(ApiProvisioningTest, AcknowledgementDeletesAndIgnoresFailures) {
  storeCapability({"p1", "s1", "d1", nowSeconds() + 60, "email"});
  // A failing delete does not make the acknowledgement throw; the capability simply stays.
  storage.setMode(testing::FakeSecureStorage::Mode::kFailDelete);
  awaitTask(ApiClient::acknowledgeProvisioning());
  EXPECT_TRUE(capability());
  storage.setMode(testing::FakeSecureStorage::Mode::kOk);
  awaitTask(ApiClient::acknowledgeProvisioning());
  EXPECT_FALSE(capability());
}

}  // namespace
}  // namespace ostrel::ui
