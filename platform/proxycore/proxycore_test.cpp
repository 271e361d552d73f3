#include "platform/proxycore/proxycore.h"

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/free_port.h"
#include "platform/iphelper/iphelper.h"
#include "platform/proxycore/metrics.h"

namespace ostrel::platform::proxycore {
namespace {

using ::testing::HasSubstr;

using ostrel::testing::FreeLoopbackPort;

std::string Document(int metricsPort, std::string tunName = "Ostrel") {
  return fmt::format(
      R"({{"log":{{"loglevel":"warning"}},"stats":{{}},"metrics":{{"tag":"metrics_out"}},)"
      R"("inbounds":[{{"protocol":"tun","tag":"tun-in","settings":{{"name":"{}","mtu":1280}}}},)"
      R"({{"protocol":"dokodemo-door","tag":"metrics_in","listen":"127.0.0.1","port":{},"settings":{{}}}}],)"
      R"("outbounds":[{{"protocol":"vless","tag":"proxy"}},{{"protocol":"freedom","tag":"direct"}},)"
      R"({{"protocol":"blackhole","tag":"block"}}],)"
      R"("routing":{{"rules":[{{"type":"field","inboundTag":["metrics_in"],"outboundTag":"metrics_out"}}]}}}})",
      tunName, metricsPort);
}

struct Fixture {
  // Shared with each StandIn, so tests can inspect the adapters the core creates and removes.
  std::shared_ptr<iphelper::IpHelper> ip = iphelper::IpHelper::InMemory();
  std::mutex mu;
  std::vector<std::string> lines;

  // A behaviour string that fails to parse is passed on as the error Result. The sink appends each
  // line under mu.
  StandIn Core(std::string_view behaviour = "") {
    return StandIn(ip, Behaviour::Parse(behaviour), [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    });
  }
  // Returns a copy under the lock, so a test can read while the core is still appending.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
};

TEST(BehaviourTest, ParsesTheList) {
  // The leading space checks that items are trimmed.
  auto b = Behaviour::Parse(" fail-start, hang-close,exit-after=3,flood=40,huge-line=2097152,traffic=1:2:3:4,no-ipv6");
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_TRUE(b->failStart);
  EXPECT_TRUE(b->hangClose);
  EXPECT_TRUE(b->noIPv6);
  EXPECT_FALSE(b->failConfig);
  EXPECT_EQ(b->exitAfterSeconds, 3);
  EXPECT_EQ(b->flood, 40);
  EXPECT_EQ(b->hugeLine, 2097152);
  // The weighted sum is 4321 when proxyUp, proxyDown, blockUp and blockDown are 1, 2, 3 and 4.
  EXPECT_EQ(b->proxyUp + b->proxyDown * 10 + b->blockUp * 100 + b->blockDown * 1000, 4321);
  EXPECT_TRUE(Behaviour::Parse(""));

  // Each of these fails: a bare unknown name, an empty number, a negative number, too few
  // counters, a non-numeric counter, and a numeric name without a value.
  for (const char* bad : {"explode", "flood=", "flood=-1", "traffic=1:2:3", "traffic=1:2:3:x", "exit-after"}) {
    auto r = Behaviour::Parse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_THAT(r.error().Text(), HasSubstr("unknown fake core behaviour")) << bad;
  }
}

TEST(StandInTest, LoadChecksTheDocumentsShape) {
  Fixture f;
  auto core = f.Core();
  // A well-formed document loads. Each case below breaks one rule and must name it after the
  // common prefix.
  EXPECT_TRUE(core.LoadJSON(Document(8087)));
  const struct {
    std::string doc;
    std::string want;
  } cases[] = {
      {"[]", "the document is not a JSON object"},
      {"{", "invalid JSON"},
      {R"({"inbounds":{}})", "inbounds must be a list"},
      {R"({"log":[]})", "log must be an object"},
      {R"({"inbounds":[{"protocol":"ftp","port":1}]})", "inbounds[0]: unknown protocol"},
      {R"({"inbounds":[{"protocol":"tun","settings":{}}]})", "inbounds[0]: tun settings need a name"},
      {R"({"inbounds":[{"protocol":"socks","port":70000}]})", "inbounds[0]: bad port"},
      {R"({"inbounds":[{"protocol":"socks","port":1,"listen":"localhost"}]})", "inbounds[0]: listen must be an IP address"},
      {R"({"outbounds":[{"protocol":"vless","tag":"a"},{"protocol":"freedom","tag":"a"}]})",
       "outbounds[1]: duplicate tag \"a\""},
      {R"({"outbounds":[],"routing":{"rules":[{"outboundTag":"nowhere"}]}})",
       "routing.rules[0]: unknown outboundTag \"nowhere\""},
  };
  for (const auto& c : cases) {
    auto r = core.LoadJSON(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_THAT(r.error().Text(), HasSubstr("proxycore: failed to load config: " + c.want)) << c.doc;
  }
  // fail-config rejects even a valid document.
  EXPECT_THAT(f.Core("fail-config").LoadJSON(Document(8087)).error().Text(), HasSubstr("simulated config failure"));
}

TEST(StandInTest, RunsTheAdapterAndTheMetricsListener) {
  Fixture f;
  auto core = f.Core("traffic=10:20:3:4");
  const int port = FreeLoopbackPort();
  auto config = core.LoadJSON(Document(port));
  ASSERT_TRUE(config) << config.error().Text();
  auto inst = core.New(*config);
  ASSERT_TRUE(inst);
  ASSERT_TRUE((*inst)->Start());

  // The adapter carries the name's GUID, so its LUID follows from the name.
  auto adapter = f.ip->InterfaceByAlias("Ostrel");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->guid.String(), "{26C9E09E-E734-983E-28B1-FB60139BD56F}");
  // Without no-ipv6 the adapter has an IPv6 interface.
  EXPECT_TRUE(f.ip->GetIpInterface(adapter->luid, iphelper::Family::kIPv6));

  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/debug/vars");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto doc = json::Parse(res->body);
  ASSERT_TRUE(doc);
  const json::Value* out = doc->Find("stats")->Find("outbound");
  // The counters come from traffic=10:20:3:4. The direct outbound has no counter setting and reads
  // 0.
  EXPECT_EQ(out->Find("proxy")->Find("uplink")->NumberLiteral(), "10");
  EXPECT_EQ(out->Find("proxy")->Find("downlink")->NumberLiteral(), "20");
  EXPECT_EQ(out->Find("block")->Find("uplink")->NumberLiteral(), "3");
  EXPECT_EQ(out->Find("direct")->Find("downlink")->NumberLiteral(), "0");
  // Only /debug/vars is served.
  EXPECT_EQ(client.Get("/other")->status, 404);

  ASSERT_TRUE(f.Lines().size() >= 1);
  // The first log line carries the LogStamp prefix and the [Warning] level, and ends in "started".
  EXPECT_THAT(f.Lines()[0], ::testing::MatchesRegex(R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:.]{15} \[Warning\] .*started$)"));

  ASSERT_TRUE((*inst)->Close());
  EXPECT_FALSE(f.ip->InterfaceByAlias("Ostrel"));
  // After Close the listener no longer accepts, so the request itself fails.
  EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/debug/vars"));
}

// Each case has its own scope, so its Fixture, model and instance are destroyed before the next
// case starts.
TEST(StandInTest, BehavioursAtStart) {
  {
    Fixture f;
    auto core = f.Core("fail-start");
    auto inst = core.New(*core.LoadJSON(Document(FreeLoopbackPort())));
    auto s = (*inst)->Start();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text(), "proxycore: failed to start: simulated start failure");
  }
  {
    Fixture f;
    auto core = f.Core("panic-start");
    auto inst = core.New(*core.LoadJSON(Document(FreeLoopbackPort())));
    // panic-start throws out of Start instead of returning a failed Status.
    EXPECT_THROW(static_cast<void>((*inst)->Start()), std::runtime_error);
  }
  {
    Fixture f;
    auto core = f.Core("no-adapter,no-ipv6");
    auto inst = core.New(*core.LoadJSON(Document(FreeLoopbackPort())));
    ASSERT_TRUE((*inst)->Start());
    // no-adapter creates no adapter at all, so no-ipv6 has nothing to act on.
    EXPECT_FALSE(f.ip->InterfaceByAlias("Ostrel"));
  }
  {
    Fixture f;
    auto core = f.Core("no-ipv6");
    auto inst = core.New(*core.LoadJSON(Document(FreeLoopbackPort())));
    ASSERT_TRUE((*inst)->Start());
    auto adapter = f.ip->InterfaceByAlias("Ostrel");
    ASSERT_TRUE(adapter);
    EXPECT_FALSE(f.ip->GetIpInterface(adapter->luid, iphelper::Family::kIPv6));
  }
}

TEST(StandInTest, BusyMetricsPortFailsTheStartAndLeavesNoAdapter) {
  Fixture f;
  auto busy = MetricsServer::Listen("127.0.0.1", 0, [] { return std::string(); });
  ASSERT_TRUE(busy);
  auto core = f.Core();
  auto inst = core.New(*core.LoadJSON(Document((*busy)->Port())));
  auto s = (*inst)->Start();
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().Text(), HasSubstr("proxycore: failed to start metrics listener: listen tcp 127.0.0.1:"));
  // The failed start leaves no adapter behind.
  EXPECT_FALSE(f.ip->InterfaceByAlias("Ostrel"));
}

TEST(StandInTest, FloodAndHugeLineReachTheLog) {
  Fixture f;
  auto core = f.Core("flood=5,huge-line=3000");
  auto inst = core.New(*core.LoadJSON(Document(FreeLoopbackPort())));
  ASSERT_TRUE((*inst)->Start());
  // The lines arrive from the core after Start returns. This polls for all eight for at most 3000
  // × 10 ms = 30 s.
  for (int i = 0; i < 3000 && f.Lines().size() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE((*inst)->Close());
  const auto lines = f.Lines();
  // One start line, five flood lines, the huge line and the error line after it.
  ASSERT_EQ(lines.size(), 1u + 5u + 2u);
  EXPECT_THAT(lines[1], HasSubstr("[Error] app/proxyman/outbound: failed to process outbound traffic"));
  // The huge line is exactly 3000 bytes of x, with no stamp or level.
  EXPECT_EQ(lines[6], std::string(3000, 'x'));
  EXPECT_THAT(lines[7], HasSubstr("[Error] core: the line after the huge line"));
}

}  // namespace
}  // namespace ostrel::platform::proxycore
