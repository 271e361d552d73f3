/*
 * Tests the checkup run with scripted checkers and a scripted path on virtual time. The tests
 * cover the path and per-check deadlines, the fallback reasons for thrown errors, the completion
 * order of the listener against the CheckId order of the report, and a listener that throws. A
 * final test wires the live checkers from liveCheckupEnvironment to loopback HTTP stubs, a
 * loopback API and a fake system resolver, and checks the reason each of the seven checks reaches.
 */
#include "ui/checkup/network_checkup.h"

#include <gtest/gtest.h>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/local_checks.h"
#include "ui/checkup/testing/http_stub.h"
#include "ui/checkup/testing/loopback_config.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::HttpStub;
using testing::StubReply;

// A check whose answer the test scripts: at once, after a delay, a failure, or never.
class FakeChecker : public NetworkChecker {
 public:
  // answer returns at once, later waits _after on the clock, fail throws, and hang waits on a
  // result that is never completed.
  enum class Mode { answer, later, fail, hang };
  FakeChecker(CheckId id, Mode mode, TimeSource& time, std::chrono::milliseconds after = 0ms)
      : _id(id), _mode(mode), _time(time), _after(after) {}

  CheckId id() const override { return _id; }
  // Records when it started and whether it saw a path, then answers per mode; every answer is the
  // same ok result carrying by=fake.
  QCoro::Task<CheckResult> run(CheckupContext context) override {
    startedAt = _time.now();
    sawPath = context.path.has_value();
    const CheckId id = _id;
    switch (_mode) {
      case Mode::answer: break;
      case Mode::later: {
        auto waiting = _time.delay(_after);
        co_await waiting;
        break;
      }
      // The throw reaches runOne, which reports the check's fallback reason with
      // error=broken_check.
      case Mode::fail: throw CheckupError("broken_check");
      case Mode::hang: {
        auto never = _never.result();
        co_await never;
        break;
      }
    }
    co_return CheckResult(id, CheckStatus::ok, CheckReason::networkWired, {{"by", "fake"}});
  }

  std::optional<WallClock::time_point> startedAt;
  bool sawPath = false;

 private:
  CheckId _id;
  Mode _mode;
  TimeSource& _time;
  std::chrono::milliseconds _after;
  PendingResult<void> _never;
};

// Gives a wired, satisfied path at once, or never answers, which makes the run hit the path
// deadline.
class FakePath : public PathProvider {
 public:
  explicit FakePath(bool answers) : _answers(answers) {}
  QCoro::Task<std::optional<PathSnapshot>> currentPath() override {
    if (!_answers) {
      auto never = _never.result();
      co_await never;
    }
    PathSnapshot path;
    path.satisfied = true;
    path.primary = InterfaceKind::wired;
    path.interfaces = {InterfaceKind::wired};
    co_return path;
  }

 private:
  bool _answers;
  PendingResult<void> _never;
};

class NetworkCheckupTest : public testing::QtAppTest {
 protected:
  // One fake per entry of kAllCheckIds, in that order.
  std::vector<std::shared_ptr<FakeChecker>> sevenOf(FakeChecker::Mode mode, std::chrono::milliseconds after = 0ms) {
    std::vector<std::shared_ptr<FakeChecker>> out;
    for (CheckId id : kAllCheckIds) out.push_back(std::make_shared<FakeChecker>(id, mode, time, after));
    return out;
  }
  NetworkCheckup checkupOf(const std::vector<std::shared_ptr<FakeChecker>>& fakes, bool pathAnswers) {
    return NetworkCheckup({fakes.begin(), fakes.end()}, std::make_shared<FakePath>(pathAnswers), time);
  }
  // The VPN is off, the config is a loopback one and there is no path, so any path a check sees
  // comes from the path provider.
  CheckupContext context() { return CheckupContext{false, testing::loopbackConfig({}), std::nullopt}; }

  VirtualTime time;
};

TEST_F(NetworkCheckupTest, EveryCheckHangingGivesTheReportAtEightAndAHalfSeconds) {
  const auto start = time.now();
  auto fakes = sevenOf(FakeChecker::Mode::hang);
  auto checkup = checkupOf(fakes, /*pathAnswers=*/false);
  auto report = checkup.run(context(), {});
  // At 2499 ms the path deadline has not passed yet, so no check has started; the next millisecond
  // ends it.
  time.advance(2499ms);
  EXPECT_FALSE(fakes[0]->startedAt.has_value());
  time.advance(1ms);
  for (const auto& fake : fakes) {
    EXPECT_EQ(fake->startedAt, start + 2500ms);  // all seven at once
    EXPECT_FALSE(fake->sawPath);
  }
  // The checks started at 2500 ms, so their 6000 ms deadline falls 6000 ms later: not ready 1 ms
  // before, ready exactly at it.
  time.advance(5999ms);
  EXPECT_FALSE(report.isReady());
  time.advance(1ms);
  ASSERT_TRUE(report.isReady());
  const CheckupReport done = awaitTask(std::move(report));
  EXPECT_EQ(done.duration(), 8500ms);
  EXPECT_EQ(done.startedAt(), start);
  ASSERT_EQ(done.results().size(), 7u);
  for (const auto& result : done.results()) {
    EXPECT_EQ(result.reason(), CheckReason::timeout);
    EXPECT_EQ(result.status(), CheckStatus::unknown);
    EXPECT_TRUE(result.facts().isEmpty());
    EXPECT_EQ(result.duration(), 6s);
  }
  EXPECT_EQ(done.overall(), CheckStatus::unknown);

  // Without a path the real network check has nothing to read.
  NetworkCheckup real({std::make_shared<NetworkTypeChecker>()}, std::make_shared<FakePath>(false), time);
  auto pathless = real.run(context(), {});
  // 2500 ms suffices: once the path deadline passes, the real network checker answers at once.
  time.advance(2500ms);
  ASSERT_TRUE(pathless.isReady());
  EXPECT_EQ(awaitTask(std::move(pathless)).results().front().reason(), CheckReason::networkPathUnavailable);
}

TEST_F(NetworkCheckupTest, FailedChecksGiveTheirFallbackReasons) {
  auto fakes = sevenOf(FakeChecker::Mode::fail);
  // The path answers here, so the checks start without waiting and each throws straight away.
  auto checkup = checkupOf(fakes, true);
  const CheckupReport report = awaitTask(checkup.run(context(), {}));
  const CheckReason fallbacks[] = {CheckReason::networkPathUnavailable, CheckReason::wifiInfoUnavailable,
                                   CheckReason::captiveCheckFailed,     CheckReason::dnsCheckFailed,
                                   CheckReason::httpsCheckFailed,       CheckReason::publicIPCheckFailed,
                                   CheckReason::timeout};
  ASSERT_EQ(report.results().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& result = report.results()[i];
    EXPECT_EQ(result.id(), kAllCheckIds[i]);
    EXPECT_EQ(result.status(), CheckStatus::unknown);
    EXPECT_EQ(result.reason(), fallbacks[i]) << wireText(result.id()).toStdString();
    EXPECT_EQ(result.facts(), (TextMap{{"error", "broken_check"}}));
  }
}

TEST_F(NetworkCheckupTest, ALateAnswerIsATimeoutAndResultsArriveInCompletionOrder) {
  // Scripted to finish at 3 s, 1 s and 7 s, plus one that answers at once; the 7 s check passes
  // the 6 s deadline.
  std::vector<std::shared_ptr<FakeChecker>> fakes{
      std::make_shared<FakeChecker>(CheckId::network, FakeChecker::Mode::later, time, 3s),
      std::make_shared<FakeChecker>(CheckId::dns, FakeChecker::Mode::later, time, 1s),
      std::make_shared<FakeChecker>(CheckId::ipv6, FakeChecker::Mode::later, time, 7s),
      std::make_shared<FakeChecker>(CheckId::wifi, FakeChecker::Mode::answer, time),
  };
  auto checkup = checkupOf(fakes, true);
  std::vector<CheckId> arrived;
  // The listener throws on every call, yet all four results still reach it and the report.
  auto report = checkup.run(context(), [&](const CheckResult& result) {
    arrived.push_back(result.id());
    throw std::runtime_error("a listener that fails");
  });
  // By 6 s, wifi (0 s), dns (1 s) and network (3 s) have arrived, and ipv6 has timed out, so it
  // arrives last.
  time.advance(6s);
  ASSERT_TRUE(report.isReady());
  const CheckupReport done = awaitTask(std::move(report));
  EXPECT_EQ(arrived, (std::vector{CheckId::wifi, CheckId::dns, CheckId::network, CheckId::ipv6}));
  std::vector<CheckId> ordered;
  for (const auto& result : done.results()) ordered.push_back(result.id());
  EXPECT_EQ(ordered, (std::vector{CheckId::network, CheckId::wifi, CheckId::dns, CheckId::ipv6}));
  EXPECT_EQ(done.resultFor(CheckId::ipv6)->reason(), CheckReason::timeout);
  EXPECT_EQ(done.resultFor(CheckId::dns)->duration(), 1s);
  EXPECT_TRUE(fakes[0]->sawPath);
  time.advance(2s);  // the late check ends; nothing of it is kept
  EXPECT_EQ(done.resultFor(CheckId::ipv6)->reason(), CheckReason::timeout);
}

// Names starting with nx- get NXDOMAIN and all others one address, the same answers the DoH stub
// gives, so the DNS check sees its two resolvers agree.
class FakeSystemResolver : public SystemResolver {
 public:
  QCoro::Task<DnsAnswer> resolve(QString name) override {
    if (name.startsWith("nx-")) co_return DnsNxdomain{};
    co_return DnsAddresses{{"203.0.113.7"}};
  }
};

TEST_F(NetworkCheckupTest, TheLiveCheckersAgainstLoopbackStubs) {
  HttpStub captiveA{"127.0.0.1"}, captiveB{"127.0.0.2"}, doh, trace;
  captiveA.on("/generate_204", StubReply(204, {}, {}));
  captiveB.on("/generate_204", StubReply(204, {}, {}));
  // The stub answers Status 3 for nx- names and otherwise one type-1 record with the same address
  // as the fake system resolver.
  doh.on("/dns-query", [](const testing::StubRequest& request) {
    const bool nx = request.query().contains("name=nx-");
    return StubReply{200, {}, nx ? R"({"Status":3})" : R"({"Status":0,"Answer":[{"type":1,"data":"203.0.113.7"}]})",
                     false, {}};
  });
  trace.on("/cdn-cgi/trace", StubReply(200, {}, "fl=1\nip=203.0.113.7\n"));
  testing::LoopbackBackend api;
  api.always("GET", "/api/tools/ip", testing::LoopbackReply::json(200, R"({"ip":"203.0.113.7","country_code":"DE"})"));

  const auto config = testing::loopbackConfig(
      testing::LoopbackEndpoints()
          .withApiBase(api.base())
          .withCaptive({captiveA.url("/generate_204"), captiveB.url("/generate_204")})
          .withDoh({doh.url("/dns-query")})
          .withIPv6Trace(trace.url("/cdn-cgi/trace")));
  // With the virtual clock, the environment gets its own fetcher on that clock, not the shared
  // one.
  auto environment = liveCheckupEnvironment(config, time);
  // Replaced before withEnvironment, which hands these pointers to the checkers when it builds
  // them.
  environment.systemResolver = std::make_shared<FakeSystemResolver>();
  auto checkup = NetworkCheckup::withEnvironment(environment);
  int calls = 0;
  const CheckupReport report =
      awaitTask(checkup.run(CheckupContext{false, config, std::nullopt}, [&](const CheckResult&) { ++calls; }));

  // The listener is called once per check, seven times in all.
  EXPECT_EQ(calls, 7);
  // The path and Wi-Fi come from the live providers, so their reasons are the ones these tests
  // record for the machine they run on; the other checks are answered by the stubs.
  const std::vector<std::pair<CheckId, CheckReason>> expected{
      {CheckId::network, CheckReason::networkPathUnavailable}, {CheckId::wifi, CheckReason::wifiInfoUnavailable},
      {CheckId::captivePortal, CheckReason::noCaptivePortal},  {CheckId::dns, CheckReason::dnsConsistent},
      {CheckId::https, CheckReason::httpsCheckFailed},         {CheckId::publicIP, CheckReason::publicIPFound},
      {CheckId::ipv6, CheckReason::ipv6Unavailable}};
  ASSERT_EQ(report.results().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.results()[i].id(), expected[i].first);
    EXPECT_EQ(report.results()[i].reason(), expected[i].second) << report.results()[i].toString().toStdString();
  }
  EXPECT_EQ(report.resultFor(CheckId::wifi)->facts().value("why"), "no_wifi_info");
  EXPECT_EQ(report.resultFor(CheckId::dns)->facts().value("match"), "intersect");
  EXPECT_EQ(report.resultFor(CheckId::https)->facts().value("error"), "tls_chain_unavailable");
  EXPECT_EQ(report.overall(), CheckStatus::ok);
  EXPECT_EQ(report.recommendation(), CheckupRecommendation::none);
}

}  // namespace
}  // namespace ostrel::ui
