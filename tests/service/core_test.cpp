// A tunnel through the real service: start brings up a core child (the proxy
// core stand-in) behind the kill switch, stop and SIGTERM take both down.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json.h"
#include "tests/service/service_process.h"

namespace ostrel::e2e {
namespace {

using ::testing::HasSubstr;

// The service reads the core's counters from this fixed listener.
constexpr int kServiceMetricsPort = 8087;

std::string StartParams(const std::string& config) { return "{\"config\":" + json::QuoteString(config) + "}"; }

std::string Started(int generation, const std::string& config) {
  return "{\"ok\":true,\"result\":{\"configGeneration\":" + std::to_string(generation) +
         ",\"activeConfig\":" + json::QuoteString(config) + "}}\n";
}

// The status record's state and kill-switch flag, "<no status>" for anything else.
std::string StateOf(const std::string& reply) {
  auto doc = json::Parse(reply);
  const json::Value* result = doc ? doc->Find("result") : nullptr;
  const json::Value* state = result ? result->Find("state") : nullptr;
  const json::Value* kill = result ? result->Find("killSwitchActive") : nullptr;
  if (!state || !state->IsString() || !kill || !kill->IsBool()) return "<no status: " + reply + ">";
  return state->AsString() + (kill->AsBool() ? ", kill switch on" : ", kill switch off");
}

size_t Position(const std::string& text, const std::string& line) {
  const size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << "missing \"" << line << "\" in:\n" << text;
  return at;
}

TEST(ServiceCoreE2eTest, StartRunsACoreBehindTheKillSwitchAndStopTakesBothDown) {
  // This is the one test that needs the fixed metrics port; wait for an
  // earlier user of it to let go.
  ASSERT_TRUE(WaitFor([] { return LoopbackPortFree(kServiceMetricsPort); }, 60s, 250ms))
      << "127.0.0.1:" << kServiceMetricsPort << " stays taken";
  TempDir root;
  SeedPhysicalNetwork(root.path());
  ServiceRun service(root.path(), {"OSTREL_FAKE_CORE=traffic=1200:3400:56:78"});
  const std::string config = TypicalConfig(kServiceMetricsPort);

  ASSERT_EQ(service.Call("start", StartParams(config)), Started(1, config)) << service.Log();
  const std::vector<pid_t> cores = CoreChildren(service.pid());
  ASSERT_EQ(cores.size(), 1u);
  EXPECT_EQ(StateOf(service.Call("status")), "running, kill switch on");
  EXPECT_EQ(service.Call("isRunning"), "{\"ok\":true,\"result\":true}\n");
  EXPECT_EQ(service.Call("activeConfig"), "{\"ok\":true,\"result\":" + json::QuoteString(config) + "}\n");

  // The counters are the stand-in's, read through its metrics listener.
  std::string traffic;
  EXPECT_TRUE(WaitFor(
      [&] {
        traffic = service.Call("trafficBytes");
        return traffic == "{\"ok\":true,\"result\":{\"up\":1200,\"down\":3400}}\n";
      },
      15s, 100ms))
      << traffic;
  EXPECT_EQ(service.Call("blockedBytes"), "{\"ok\":true,\"result\":134}\n");

  EXPECT_EQ(service.Call("stop"), "{\"ok\":true,\"result\":true}\n");
  EXPECT_EQ(StateOf(service.Call("status")), "stopped, kill switch off");
  EXPECT_EQ(service.Call("isRunning"), "{\"ok\":true,\"result\":false}\n");
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(cores[0]); }, 15s)) << "core child " << cores[0] << " outlived stop";
  EXPECT_TRUE(CoreChildren(service.pid()).empty());

  const std::string log = service.Log();
  EXPECT_LT(Position(log, "kill switch: on (lan on)"), Position(log, "stop: app request"));

  // A later start of the same run counts on.
  const int port = FreeLoopbackPort();
  EXPECT_EQ(service.Call("start", StartParams(TypicalConfig(port))), Started(2, TypicalConfig(port)));
  EXPECT_EQ(service.Call("stop"), "{\"ok\":true,\"result\":true}\n");
}

TEST(ServiceCoreE2eTest, SigtermStopsTheCoreAndTheKillSwitchBeforeTheServiceEnds) {
  TempDir root;
  SeedPhysicalNetwork(root.path());
  ServiceRun service(root.path());
  const std::string config = TypicalConfig(FreeLoopbackPort());
  ASSERT_EQ(service.Call("start", StartParams(config)), Started(1, config)) << service.Log();
  const std::vector<pid_t> cores = CoreChildren(service.pid());
  ASSERT_EQ(cores.size(), 1u);

  EXPECT_EQ(service.Stop(), 0) << "SIGTERM is the console's interrupt: a clean end";
  EXPECT_TRUE(WaitFor([&] { return ProcessGone(cores[0]); }, 15s)) << "core child " << cores[0] << " outlived the service";

  // The engine's stop (core ended, rules removed, then its log line) comes
  // between the two lines of the service's own stop; debug echoes the log.
  for (const std::string& text : {service.Log(), service.Stdout()}) {
    const size_t stopping = Position(text, "service stopping");
    const size_t shutdown = Position(text, "stop: service shutdown");
    const size_t stopped = Position(text, "service stopped");
    EXPECT_LT(stopping, shutdown);
    EXPECT_LT(shutdown, stopped);
  }
}

}  // namespace
}  // namespace ostrel::e2e
