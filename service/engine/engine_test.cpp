/*
 * Exercises the Engine through a Rig: a recording log, a launcher that hands out ready cores
 * unless a script is queued, and a firewall that records every Apply and Disable. Each test drives
 * Start, Stop, SetSettings or Dispatch, then checks the launcher's recorded calls, the firewall's
 * event list, the log lines, Status and the settings file. The concurrency tests run a start or
 * reload on a std::async thread with a launch that hangs until cancelled. They show that reads
 * still answer while it runs and that a stop ends it. SetUp reads the config and builds a fresh
 * engine before every test.
 */
#include "service/engine/engine.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/read_file.h"
#include "service/engine/fakes_test.h"
#include "service/settings/settings.h"

namespace ostrel::engine {
namespace {

using namespace fakes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

protocol::StartParams Params(std::string config) {
  protocol::StartParams p;
  p.Config = std::move(config);
  return p;
}

// Builds the pipe params object {"config": ...} that Dispatch parses for start and reload, whereas
// Params feeds Engine::Start directly.
json::Value ConfigParams(const std::string& config) {
  json::Value v = json::Value::MakeObject();
  v.Set("config", config);
  return v;
}

using ostrel::testing::ReadFile;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = TypicalConfig();
    // An empty read means the test data file was not opened; failing here stops later tests from
    // reporting it as a config error.
    ASSERT_FALSE(config.empty());
    // A fresh engine per test: stopped, no settings file yet, so the defaults (kill switch on, lan
    // on) apply.
    rig.Make();
  }
  Engine& eng() { return *rig.eng; }
  Result<protocol::ConfigResult> Start(const std::string& cfg, bool reload = false) {
    return eng().Start(Context::Background(), reload, Params(cfg));
  }

  Rig rig;
  std::string config;
};

TEST_F(EngineTest, GoodStartThenReloadCountsGenerationsAndKeepsTextAsSent) {
  auto first = Start(config);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->ConfigGeneration, 1);
  EXPECT_EQ(first->ActiveConfig, config);

  // Same document, other bytes: the text is kept exactly as sent.
  const std::string second_text = "  " + config + "\n";
  // Leading spaces and a trailing newline still parse as the same document, and the generation
  // rises to 2 on the reload.
  auto second = Start(second_text, /*reload=*/true);
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(second->ConfigGeneration, 2);
  EXPECT_EQ(second->ActiveConfig, second_text);
  EXPECT_EQ(eng().ActiveConfig(), second_text);

  auto calls = rig.launcher.Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The launcher gets the rewritten line for the node, never the raw text.
  EXPECT_EQ(calls[0].host, kNodeHost);
  // The line must differ from the text and hold no newline: the config is rewritten into a single
  // line for the node host.
  EXPECT_NE(calls[0].line, config);
  EXPECT_EQ(calls[0].line.find('\n'), std::string::npos);
  // The old core was stopped (3 s) and gone before the new one was launched.
  EXPECT_TRUE(calls[1].previous_core_done);
  EXPECT_EQ(rig.launcher.CoreAt(0)->stops.load(), 1);
  EXPECT_EQ(rig.launcher.CoreAt(0)->last_stop_limit, std::chrono::seconds(3));
  // The launch is bounded by 40 s.
  ASSERT_TRUE(calls[0].deadline.has_value());
  // Compared against the real steady clock; the 30 to 40 s window tolerates a slow run but catches
  // a missing or wrong limit.
  EXPECT_LE(*calls[0].deadline - std::chrono::steady_clock::now(), std::chrono::seconds(40));
  EXPECT_GT(*calls[0].deadline - std::chrono::steady_clock::now(), std::chrono::seconds(30));

  // "currently off" on the first start, because the rules go in only after the core is ready; the
  // reload sees them already on.
  EXPECT_TRUE(rig.log.Has("start: node nl-ams-3.edge.ostrel.example via \"eth0\", mtu 1280, kill switch currently off"));
  EXPECT_TRUE(rig.log.Has("start: running, generation 1"));
  EXPECT_TRUE(rig.log.Has("reload: node nl-ams-3.edge.ostrel.example via \"eth0\", mtu 1280, kill switch currently on"));
  EXPECT_TRUE(rig.log.Has("reload: running, generation 2"));
  EXPECT_EQ(eng().Status().State, "running");
  EXPECT_TRUE(eng().IsRunning());
}

TEST_F(EngineTest, RefusedConfigAnswersCheckTextAndLeavesRunningConnection) {
  ASSERT_TRUE(Start(config));
  const auto events = rig.fw.Events();

  // A config the check rejects fails before any launch. The launcher count stays 1, the old core
  // is never stopped and the firewall events are unchanged.
  auto r = rig.eng->Dispatch(Context::Background(), "start", ConfigParams(R"({"inbounds":[]})"));
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Code, "vpn_config_failed");
  EXPECT_THAT(r.Message, StartsWith("invalid core config: "));
  EXPECT_THAT(rig.log.Lines().back(), StartsWith("start: config rejected: invalid core config: "));

  EXPECT_EQ(rig.launcher.CallCount(), 1u);
  EXPECT_EQ(rig.launcher.CoreAt(0)->stops.load(), 0);
  EXPECT_EQ(eng().Status().State, "running");
  EXPECT_EQ(eng().ActiveConfig(), config);
  // Comparing the whole event list proves no Apply or Disable happened.
  EXPECT_EQ(rig.fw.Events(), events);
  EXPECT_TRUE(rig.fw.Active());
}

TEST_F(EngineTest, DispatchAnswersEveryMethod) {
  auto ctx = Context::Background();
  struct Case {
    std::string method;
    std::optional<json::Value> params;
    bool ok;
    std::string result_or_code;  // result JSON, or the code
    std::string message = {};
  };
  // Every case runs against a stopped engine that has never launched. Params of the wrong type are
  // ignored where a method takes none (prepare, status), and method names match case-sensitively
  // ("Status" is unknown).
  const std::vector<Case> cases = {
      {"isRunning", std::nullopt, true, "false"},
      {"prepare", json::Value::Int(5), true, "true"},
      {"status", json::Value::Int(5), true,
       R"({"serviceVersion":"1.2.3","coreVersion":"25.1.0","state":"stopped","killSwitchActive":false})"},
      {"getSettings", std::nullopt, true, R"({"killSwitch":true,"allowLan":true})"},
      {"activeConfig", std::nullopt, true, R"("")"},
      {"networkState", std::nullopt, true, R"({"type":"wifi","generation":7})"},
      {"trafficBytes", std::nullopt, true, R"({"up":0,"down":0})"},
      {"blockedBytes", std::nullopt, true, "0"},
      {"setFallback", std::nullopt, true, "true"},
      {"setFallback", json::Value("x"), false, "bad_request", "invalid params"},
      {"start", std::nullopt, false, "bad_request", "config is required"},
      {"reload", ConfigParams("  "), false, "bad_request", "config is required"},
      {"logs", json::Value(json::Object{{"lines", json::Value::Int(0)}}), false, "bad_request",
       "lines must be positive"},
      {"Status", std::nullopt, false, "unknown_method", "unknown method"},
      {"installUpdate", std::nullopt, false, "unknown_method", "unknown method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto r = eng().Dispatch(ctx, c.method, c.params);
    EXPECT_EQ(r.OK, c.ok);
    if (c.ok) {
      ASSERT_TRUE(r.Result.has_value());
      // Written in insertion order, so the expected JSON also pins the key order of each result.
      EXPECT_EQ(json::Write(*r.Result, json::KeyOrder::Insertion), c.result_or_code);
    } else {
      EXPECT_FALSE(r.Result.has_value());
      EXPECT_EQ(r.Code, c.result_or_code);
      EXPECT_EQ(r.Message, c.message);
    }
  }
  rig.log.Print("one");
  rig.log.Print("two");
  auto logs = eng().Dispatch(ctx, "logs", json::Value(json::Object{{"lines", json::Value::Int(1)}}));
  ASSERT_TRUE(logs.OK);
  EXPECT_EQ(logs.Result->AsString(), "two\n");
  EXPECT_EQ(rig.launcher.CallCount(), 0u);
}

TEST_F(EngineTest, LaunchFailuresAreClassified) {
  struct Case {
    std::string name;
    Err err;
    bool reload;
    std::string code;
    std::string message;
  };
  // Sensitive parts are scrubbed, with an IP becoming "<ip>" and a URL "<url>", while host names
  // are kept. Wrapped errors are classified by their inner cause. A start-stage error maps to
  // vpn_reload_failed on a reload, but a config-stage error stays vpn_config_failed.
  const std::vector<Case> cases = {
      {"not ready", ErrCoreNotReady(), false, "vpn_config_timeout", "core did not become ready in time"},
      {"deadline", Wrap(ErrDeadlineExceeded(), "wait"), true, "vpn_config_timeout",
       "core did not become ready in time"},
      {"cancelled", ErrCancelled(), false, "vpn_start_failed", "cancelled"},
      {"config stage", NewCoreError("config", "bad outbound at 10.1.2.3:443"), true, "vpn_config_failed",
       "bad outbound at <ip>"},
      {"start stage, wrapped", Wrap(NewCoreError("start", "dial nl-ams-3.edge.ostrel.example failed"), "launch"),
       false, "vpn_start_failed", "dial nl-ams-3.edge.ostrel.example failed"},
      {"start stage on reload", NewCoreError("start", "core exited: exit status 2"), true, "vpn_reload_failed",
       "core exited: exit status 2"},
      {"other", Err("spawn core: no such file at https://evil.example/x"), false, "vpn_start_failed",
       "spawn core: no such file at <url>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pushed error is used by exactly the next Launch, so each iteration consumes its own.
    rig.launcher.PushError(c.err);
    auto r = Start(config, c.reload);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Code(), c.code);
    EXPECT_EQ(r.error().CodeMessage(), c.message);
    auto st = eng().Status();
    EXPECT_EQ(st.State, "failed");
    EXPECT_EQ(st.LastError, c.message);
    EXPECT_FALSE(eng().IsRunning());  // nothing wanted before, no rules: intent off
    // Every failure logs "<start|reload> failed (<code>): <message>".
    EXPECT_TRUE(rig.log.Has(fmt::format("{} failed ({}): {}", c.reload ? "reload" : "start", c.code, c.message)));
  }
}

TEST_F(EngineTest, CoreNotReadyWithinTheRequestLimitTimesOut) {
  rig.launcher.PushHang();
  // The 50 ms request limit ends the hanging launch long before the engine's own 40 s bound. The
  // script turns the expired deadline into ErrCoreNotReady, giving vpn_config_timeout.
  auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::milliseconds(50));
  auto r = rig.eng->Dispatch(ctx, "start", ConfigParams(config));
  cancel();
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Code, "vpn_config_timeout");
  EXPECT_EQ(r.Message, "core did not become ready in time");
}

// A reload that fails after a good start leaves the rules in force and the intent on, though the
// state is failed and IsRunning is false. This is why the later kill-switch-off still reaches the
// firewall.
TEST_F(EngineTest, FailedReloadWhileConnectedKeepsRulesAndIntent) {
  ASSERT_TRUE(Start(config));
  rig.launcher.PushError(NewCoreError("start", "boom"));
  auto r = Start(config, /*reload=*/true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Code(), "vpn_reload_failed");
  EXPECT_FALSE(eng().IsRunning());
  auto st = eng().Status();
  EXPECT_EQ(st.State, "failed");
  EXPECT_TRUE(st.KillSwitchActive);
  EXPECT_TRUE(rig.fw.Active());
  // Intent stays on: a later settings change still applies to the connection.
  ASSERT_TRUE(eng().SetSettings(false, std::nullopt));
  EXPECT_FALSE(rig.fw.Active());
}

TEST_F(EngineTest, KillSwitchPolicy) {
  ASSERT_TRUE(Start(config));
  // Rules for the adapter of the ready core, after the launch.
  EXPECT_FALSE(rig.launcher.Calls()[0].firewall_active);
  // LUID 101 is the first core the launcher creates. firewall_active false above shows the rules
  // came after the launch.
  EXPECT_THAT(rig.fw.Events(), ElementsAre("apply 101 dns=1.1.1.1 lan=true"));
  EXPECT_TRUE(eng().Status().KillSwitchActive);
  EXPECT_TRUE(rig.log.Has("kill switch: on (lan on)"));

  // A reload replaces the set: never removed in between, in force during the launch.
  ASSERT_TRUE(Start(config, /*reload=*/true));
  EXPECT_TRUE(rig.launcher.Calls()[1].firewall_active);
  // The reload's core gets LUID 102, and the set is re-applied with no "disable" event in between.
  EXPECT_THAT(rig.fw.Events(), ElementsAre("apply 101 dns=1.1.1.1 lan=true", "apply 102 dns=1.1.1.1 lan=true"));

  // Allow-LAN off re-applies with the new option.
  auto s = eng().SetSettings(std::nullopt, false);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->KillSwitch);
  EXPECT_FALSE(s->AllowLan);
  EXPECT_EQ(rig.fw.Events().back(), "apply 102 dns=1.1.1.1 lan=false");
  EXPECT_TRUE(rig.log.Has("settings: kill switch on, lan off"));

  // Kill switch off removes the rules and saves.
  s = eng().SetSettings(false, std::nullopt);
  ASSERT_TRUE(s);
  EXPECT_EQ(rig.fw.Events().back(), "disable");
  EXPECT_FALSE(eng().Status().KillSwitchActive);
  EXPECT_TRUE(rig.log.Has("kill switch: off"));
  // Both flags are now false: allow-LAN was turned off above, then the kill switch.
  EXPECT_EQ(ReadFile(rig.SettingsPath()), settings::Encode({false, false}));

  // A rule failure answers vpn_start_failed and rolls the settings back.
  rig.fw.FailNext(Err("engine gone"));
  auto bad = eng().SetSettings(true, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Code(), "vpn_start_failed");
  EXPECT_EQ(bad.error().CodeMessage(), "kill switch: engine gone");
  EXPECT_TRUE(rig.log.Has("kill switch: apply failed: engine gone"));
  EXPECT_FALSE(eng().GetSettings().KillSwitch);
  EXPECT_EQ(ReadFile(rig.SettingsPath()), settings::Encode({false, false}));
}

TEST_F(EngineTest, SettingsWithoutConnectionOnlyStoreAndSave) {
  const auto lines_before = rig.log.Lines().size();
  // Nothing changes: neither saved nor logged.
  ASSERT_TRUE(eng().SetSettings(true, true));
  EXPECT_FALSE(std::filesystem::exists(rig.SettingsPath()));
  EXPECT_EQ(rig.log.Lines().size(), lines_before);

  ASSERT_TRUE(eng().SetSettings(std::nullopt, false));
  // Without a connection the settings are only stored; the firewall is never touched.
  EXPECT_TRUE(rig.fw.Events().empty());
  EXPECT_EQ(ReadFile(rig.SettingsPath()), settings::Encode({true, false}));
  EXPECT_TRUE(rig.log.Has("settings: kill switch on, lan off"));

  // A new engine reads them back.
  rig.Make();
  EXPECT_FALSE(rig.eng->GetSettings().AllowLan);
}

TEST_F(EngineTest, UnreadableSettingsAreLoggedAndDefaultsUsed) {
  { std::ofstream(rig.SettingsPath()) << "{not json"; }
  rig.Make();
  EXPECT_THAT(rig.log.Lines().back(), StartsWith("settings: load failed, using defaults: "));
  auto s = rig.eng->GetSettings();
  EXPECT_TRUE(s.KillSwitch);
  EXPECT_TRUE(s.AllowLan);
}

TEST_F(EngineTest, RulesThatCannotBeInstalledFailTheStart) {
  // The firewall fails after the launch succeeded. The new core is stopped again, and the log line
  // says "kill switch not installed" while the error carries the firewall's text.
  rig.fw.FailNext(Err("no filter engine"));
  auto r = Start(config);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Code(), "vpn_start_failed");
  EXPECT_EQ(r.error().CodeMessage(), "kill switch: no filter engine");
  EXPECT_EQ(rig.launcher.CoreAt(0)->stops.load(), 1);
  EXPECT_TRUE(rig.log.Has("start failed (vpn_start_failed): kill switch not installed"));
  auto st = eng().Status();
  EXPECT_EQ(st.State, "failed");
  EXPECT_EQ(st.LastError, "kill switch: no filter engine");
  EXPECT_FALSE(eng().IsRunning());
}

TEST_F(EngineTest, StopEndsConnectionAndKeepsLastError) {
  // Nothing runs: true, no log line.
  auto r = rig.eng->Dispatch(Context::Background(), "stop", std::nullopt);
  EXPECT_TRUE(r.OK);
  EXPECT_EQ(rig.log.Count("stop:"), 0);

  rig.launcher.PushError(Err("first try failed"));
  ASSERT_FALSE(Start(config));
  ASSERT_TRUE(Start(config));
  eng().Stop("app request");
  EXPECT_TRUE(rig.log.Has("stop: app request"));
  // CoreAt(0) is the good start's core: the failed launch returned an error and created none.
  EXPECT_EQ(rig.launcher.CoreAt(0)->stops.load(), 1);
  EXPECT_EQ(rig.fw.Events().back(), "disable");
  auto st = eng().Status();
  EXPECT_EQ(st.State, "stopped");
  EXPECT_EQ(st.LastError, "");  // the good start cleared it
  EXPECT_EQ(eng().ActiveConfig(), "");
  EXPECT_FALSE(eng().IsRunning());

  // A failure text survives a stop.
  rig.launcher.PushError(Err("second"));
  ASSERT_FALSE(Start(config));
  eng().Shutdown();
  EXPECT_EQ(eng().Status().LastError, "second");
  // Shutdown after a failed start has neither intent nor core, so nothing is logged.
  EXPECT_EQ(rig.log.Count("stop: service shutdown"), 0);  // intent was off, no core
}

TEST_F(EngineTest, CountersAreReadOnlyWhileRunning) {
  auto ctx = Context::Background();
  auto r = eng().Dispatch(ctx, "trafficBytes", std::nullopt);
  EXPECT_EQ(json::Write(*r.Result, json::KeyOrder::Insertion), R"({"up":0,"down":0})");
  // While stopped, the counters answer zeros without calling the stats reader.
  EXPECT_EQ(rig.fetches.load(), 0);

  ASSERT_TRUE(Start(config));
  r = eng().Dispatch(ctx, "trafficBytes", std::nullopt);
  // up 5 and down 9 come from the proxy outbound in the reader's JSON, and blocked 7 is the block
  // outbound's 3 + 4.
  EXPECT_EQ(json::Write(*r.Result, json::KeyOrder::Insertion), R"({"up":5,"down":9})");
  r = eng().Dispatch(ctx, "blockedBytes", std::nullopt);
  EXPECT_EQ(json::Write(*r.Result, json::KeyOrder::Insertion), "7");
  // Both reads share one fetch: the reader was built with a 1 s period on the rig's clock.
  EXPECT_EQ(rig.fetches.load(), 1);  // cached within its second
}

TEST_F(EngineTest, ReadsAnswerDuringStartAndStopCancelsIt) {
  rig.launcher.PushHang();
  auto start = std::async(std::launch::async, [&] {
    return rig.eng->Dispatch(Context::Background(), "start", ConfigParams(config));
  });
  // Waiting for the launch to begin guarantees the start now holds the operation lock.
  ASSERT_TRUE(rig.launcher.WaitCalls(1));

  // The start holds the operation lock; reads still answer.
  auto ctx = Context::Background();
  auto st = eng().Dispatch(ctx, "status", std::nullopt);
  ASSERT_TRUE(st.OK);
  EXPECT_EQ(st.Result->Find("state")->AsString(), "starting");
  // During a start isRunning already answers true, and the state reads "starting".
  EXPECT_TRUE(eng().Dispatch(ctx, "isRunning", std::nullopt).Result->AsBool());
  EXPECT_TRUE(eng().Dispatch(ctx, "getSettings", std::nullopt).OK);
  EXPECT_TRUE(eng().Dispatch(ctx, "activeConfig", std::nullopt).OK);
  EXPECT_TRUE(eng().Dispatch(ctx, "trafficBytes", std::nullopt).OK);
  EXPECT_TRUE(eng().Dispatch(ctx, "logs", std::nullopt).OK);
  EXPECT_TRUE(eng().Dispatch(ctx, "networkState", std::nullopt).OK);

  auto stop = eng().Dispatch(ctx, "stop", std::nullopt);
  EXPECT_TRUE(stop.OK);
  // The stop cancels the hanging launch, whose script returns the cancellation as-is, so the start
  // answers vpn_start_failed "cancelled".
  auto r = start.get();
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.Code, "vpn_start_failed");
  EXPECT_EQ(r.Message, "cancelled");
  EXPECT_EQ(eng().Status().State, "stopped");
  EXPECT_FALSE(eng().IsRunning());
  EXPECT_TRUE(rig.log.Has("start failed (vpn_start_failed): cancelled"));
}

TEST_F(EngineTest, StopWhileTheOldCoreIsStoppingCancelsTheReload) {
  ASSERT_TRUE(Start(config));
  auto old = rig.launcher.CoreAt(0);
  // The old core does not exit on Stop, so the reload blocks waiting for it until Exit is called.
  old->exit_on_stop = false;
  rig.launcher.PushHang();  // a launch that only a cancellation ends early
  auto reload = std::async(std::launch::async, [&] { return Start(config, /*reload=*/true); });
  ASSERT_TRUE(Eventually([&] { return old->stops.load() == 1; }));
  // The stop asks for cancellation before the reload has a launch to cancel.
  auto stop = std::async(std::launch::async, [&] { eng().Stop("app request"); });
  // No observable signal marks the stop having asked for cancellation, so a fixed pause gives it
  // time before the old core is let go.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  old->Exit("exit status 0");

  // The reload ends as cancelled instead of launching or hanging, and the stop leaves the rules
  // disabled.
  auto r = reload.get();
  stop.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Code(), "vpn_reload_failed");
  EXPECT_EQ(r.error().CodeMessage(), "cancelled");
  EXPECT_EQ(eng().Status().State, "stopped");
  EXPECT_FALSE(rig.fw.Active());
}

TEST_F(EngineTest, StopAfterAQueuedStartAbandonsIt) {
  // A start holds the operation with a launch that only a cancellation ends.
  rig.launcher.PushHang();
  auto first = std::async(std::launch::async, [&] { return Start(config); });
  ASSERT_TRUE(rig.launcher.WaitCalls(1));
  // A reload queues behind it (it has asked for the interface: it has begun).
  const int asked = rig.net.queries.load();
  auto queued = std::async(std::launch::async, [&] { return Start(config, /*reload=*/true); });
  ASSERT_TRUE(Eventually([&] { return rig.net.queries.load() > asked; }));

  // The stop comes last: whichever of it and the reload gets the operation
  // first, the reload launches nothing.
  eng().Stop("app request");
  auto r1 = first.get();
  auto r2 = queued.get();
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().CodeMessage(), "cancelled");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().Code(), "vpn_reload_failed");
  EXPECT_EQ(r2.error().CodeMessage(), "cancelled");
  // One call only: the queued reload never reached its launch.
  EXPECT_EQ(rig.launcher.CallCount(), 1u);
  EXPECT_FALSE(eng().IsRunning());
  EXPECT_FALSE(rig.fw.Active());
}

}  // namespace
}  // namespace ostrel::engine
