/*
 * Tests for ChildLauncher, using generated shell scripts as the core child. Each script reads its
 * one-line configuration from stdin into $D/config, then exits, prints a FAILED or READY line, or
 * prints something else. The tests check the resulting CoreError stage and message, the Core
 * handle's Stop and Done behaviour, and the child's environment. An in-memory IpHelper holds the
 * tunnel adapter, so LaunchReady creates it itself after the child has read its configuration.
 * Free-function tests cover childEnv, stripTimestamp and geoDir, and PumpTest runs
 * CoreProc::pumpStderr over in-memory readers on a FakeClock to check how core error output is
 * logged and rate-limited.
 */
#include "service/coreprocess/launcher.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"
#include "platform/iphelper/iphelper.h"
#include "platform/proxycore/proxycore.h"
#include "platform/tun/tun.h"
#include "service/logging/testing/recording_log.h"
#include "service/tunnet/adapter.h"

namespace ostrel::coreprocess {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Polls every 10 ms until p exists, returning false once limit has passed, so callers can EXPECT
// on it instead of hanging.
bool WaitFile(const fs::path& p, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(p)) {
    // The deadline is checked only after a miss, so a file that already exists returns true even
    // with a zero limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

using ostrel::testing::ReadFile;

// Launches of shell scripts that play the core child.
class LauncherTest : public ::testing::Test {
 protected:

  // A script that reads the configuration into $D/config and then runs `body`.
  std::string Script(const std::string& body) {
    // n_ gives each script in a test its own file (core0.sh, core1.sh, …), while all of them share
    // dir_ and so write the same $D/config.
    const fs::path p = dir_ / fmt::format("core{}.sh", n_++);
    // Exactly one stdin line is taken as the configuration, and printf without a newline keeps
    // $D/config byte-for-byte equal to what the launcher sent; the body's output and exit status
    // then form the child's answer.
    std::ofstream(p) << "#!/bin/sh\nD='" << dir_.string() << "'\nread -r cfg; printf '%s' \"$cfg\" > \"$D/config\"\n"
                     << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }

  // Every launcher shares the fixture's IpHelper and log; failedGrace of 300 ms is how long a
  // child that printed FAILED may keep running, and /opt/geo is the geo folder the environment
  // test expects.
  ChildLauncher Make(const std::string& exe) {
    ChildLauncher::Options o;
    o.ip = ip_;
    o.failedGrace = 300ms;
    return ChildLauncher(exe, "/opt/geo", &log_, o);
  }

  // The configuration and node host are fixed here; ChildThatExitsWithoutAnswering reads the
  // configuration back from $D/config.
  Result<std::shared_ptr<Core>> Launch(const std::string& exe, Context ctx = Context::Background()) {
    auto l = Make(exe);
    return l.Launch(ctx, R"({"inbounds":[]})", "node.example");
  }

  // Launches `exe` and, once it has read its configuration, brings up the
  // adapter as a core would and lets the script answer (it waits for $D/go).
  Result<std::shared_ptr<Core>> LaunchReady(const std::string& exe) {
    auto l = Make(exe);
    // Launch runs on another thread because it blocks until the child answers, and the child waits
    // for $D/go, written below only after the adapter exists; fut.get() keeps l alive for the
    // task.
    auto fut = std::async(std::launch::async, [&] { return l.Launch(Context::Background(), "{}", ""); });
    // $D/config appearing means the child was spawned and has consumed its configuration line.
    EXPECT_TRUE(WaitFile(dir_ / "config"));
    // Created under the name and GUID the launcher looks up, so the READY line that follows finds
    // an adapter instead of failing with "tunnel adapter not found".
    EXPECT_TRUE(ip_->CreateAdapter(platform::tun::kAdapterName, platform::tun::AdapterGUID(platform::tun::kAdapterName)));
    std::ofstream(dir_ / "go") << "";
    return fut.get();
  }

  // ASSERTs in this void helper return only from the helper, not from the calling test.
  static void ExpectCoreError(const Result<std::shared_ptr<Core>>& r, const std::string& stage,
                              const std::string& message) {
    ASSERT_FALSE(r);
    const auto* ce = r.error().As<CoreError>();
    ASSERT_NE(ce, nullptr) << r.error().Text();
    EXPECT_EQ(ce->Stage, stage);
    EXPECT_EQ(ce->Message, message);
  }

  ostrel::testing::TempDir tmp_{"ostrel-launcher"};
  fs::path dir_ = tmp_.path();
  int n_ = 0;
  std::shared_ptr<platform::iphelper::IpHelper> ip_ = platform::iphelper::IpHelper::InMemory();
  logging::testing::RecordingLog log_;
};

// Blocks the script, polling every 20 ms, until LaunchReady writes $D/go.
constexpr const char* kWaitGo = "while [ ! -f \"$D/go\" ]; do sleep 0.02; done";

TEST_F(LauncherTest, ChildThatExitsWithoutAnswering) {
  // No output and exit status 3: stage "start", and the message carries the exit status.
  ExpectCoreError(Launch(Script("exit 3")), "start", "core exited: exit status 3");
  // An error line it printed takes the place of the exit status.
  ExpectCoreError(Launch(Script("echo 'fatal: cannot open device' >&2; exit 1")), "start",
                  "core exited: fatal: cannot open device");
  // $D/config holds the last script's input, exactly as sent.
  EXPECT_EQ(ReadFile(dir_ / "config"), R"({"inbounds":[]})");
}

TEST_F(LauncherTest, FailedAnswerCarriesStageAndMessage) {
  // A "FAILED <stage> <message>" line is split after its first two words: stage "config", message
  // "invalid core config: bad".
  ExpectCoreError(Launch(Script("echo 'FAILED config invalid core config: bad'; exit 1")), "config",
                  "invalid core config: bad");
  // One that keeps running is terminated after the grace.
  const auto before = std::chrono::steady_clock::now();
  // exec keeps the child alive after FAILED, so the launcher must wait the 300 ms grace and then
  // terminate it, which the elapsed time below shows.
  ExpectCoreError(Launch(Script("echo 'FAILED start listen failed'; exec sleep 1000")), "start", "listen failed");
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
}

TEST_F(LauncherTest, UnexpectedAnswerAndMissingAdapterStopTheChild) {
  // A first line that is neither READY nor FAILED ends the launch with stage "start".
  ExpectCoreError(Launch(Script("echo hello; exec sleep 1000")), "start", "unexpected core output");
  // READY is accepted, but no adapter exists in the in-memory helper, so the launch fails at the
  // adapter lookup; only the message prefix is fixed.
  auto r = Launch(Script("echo 'READY 1.4.2'; exec sleep 1000"));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().As<CoreError>()->Message, HasSubstr("tunnel adapter not found: "));
}

TEST_F(LauncherTest, DeadlineAndCancellation) {
  // Never answers, so only the context can end each Launch below.
  const std::string silent = Script("exec sleep 1000");
  {
    // Expiry of the deadline is reported as ErrCoreNotReady, not as a deadline error.
    auto [ctx, cancel] = Context::Background().WithTimeout(300ms);
    auto r = Launch(silent, ctx);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrCoreNotReady()));
    cancel();
  }
  {
    auto [ctx, cancel] = Context::Background().WithCancel();
    // Cancels from another thread while Launch is blocked on the silent child; an explicit cancel
    // yields ErrCancelled, unlike the timeout case above.
    std::thread canceller([cancel = cancel] {
      std::this_thread::sleep_for(200ms);
      cancel();
    });
    auto r = Launch(silent, ctx);
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrCancelled()));
  }
}

TEST_F(LauncherTest, SpawnFailure) {
  // Nothing exists at this path, so the spawn itself fails before any protocol exchange.
  auto r = Launch((dir_ / "missing").string());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Text(), HasSubstr("spawn core: fork/exec "));
}

TEST_F(LauncherTest, StaleAdapterIsClosedFirst) {
  // An adapter with the launcher's name exists before Launch runs.
  ASSERT_TRUE(ip_->CreateAdapter(platform::tun::kAdapterName, platform::tun::AdapterGUID(platform::tun::kAdapterName)));
  // The child exits without answering, so the launch fails; only the stale-adapter handling is
  // checked.
  static_cast<void>(Launch(Script("exit 0")));
  EXPECT_THAT(log_.Lines(), Contains("[tun driver] stale Ostrel adapter found, closing it"));
  EXPECT_FALSE(ip_->InterfaceByAlias(platform::tun::kAdapterName));
}

TEST_F(LauncherTest, ReadyChildRunsUntilStop) {
  // Waits for go, answers READY, then reads commands until a STOP line and exits 0; exit 5 would
  // mean input ended with no STOP.
  auto r = LaunchReady(Script(std::string(kWaitGo) +
                              "\necho 'READY 1.4.2'\nwhile read -r c; do [ \"$c\" = STOP ] && exit 0; done\nexit 5"));
  ASSERT_TRUE(r) << r.error().Text();
  std::shared_ptr<Core> core = *r;
  // The core reports the LUID of the adapter LaunchReady created.
  EXPECT_EQ(core->LUID(), *tunnet::AdapterLUID(*ip_, platform::tun::kAdapterName));
  // Done still open after 100 ms shows the child keeps running after READY.
  EXPECT_FALSE(core->Done().WaitFor(100ms));
  core->Stop(30s);
  ASSERT_TRUE(core->Done().WaitFor(30s));
  // "exit status 0" rather than 5 shows the child received the STOP line before its input closed.
  EXPECT_EQ(core->LastError(), "exit status 0");
  EXPECT_THAT(log_.Lines(), Not(Contains(HasSubstr("did not stop"))));
}

TEST_F(LauncherTest, HangingChildIsTerminatedAfterTheLimitAndStopIsSentOnce) {
  // Records every command line in $D/commands and ignores it, then sleeps forever once input ends,
  // so only a kill ends the child.
  auto r = LaunchReady(Script(std::string(kWaitGo) +
                              "\necho 'READY 1.4.2'\nwhile read -r c; do echo \"$c\" >> \"$D/commands\"; done\n"
                              "exec sleep 1000"));
  ASSERT_TRUE(r) << r.error().Text();
  std::shared_ptr<Core> core = *r;
  // The 300 ms limit passes without an exit; the log line names the limit.
  core->Stop(300ms);
  EXPECT_TRUE(log_.WaitFor("core: did not stop in 300ms, terminating"));
  // A second Stop with a zero limit kills the child, and $D/commands must still hold a single
  // STOP.
  core->Stop(0ns);
  ASSERT_TRUE(core->Done().WaitFor(30s));
  // A child ended by a kill reports "signal: killed" as LastError.
  EXPECT_EQ(core->LastError(), "signal: killed");
  EXPECT_EQ(ReadFile(dir_ / "commands"), "STOP\n");
}

TEST_F(LauncherTest, StopWithoutLimitSendsNoStopLine) {
  // Also records "eof" when its input closes, to tell a closed pipe from a STOP line.
  auto r = LaunchReady(Script(std::string(kWaitGo) +
                              "\necho 'READY 1.4.2'\nwhile read -r c; do echo \"$c\" >> \"$D/commands\"; done\n"
                              "echo eof >> \"$D/commands\"; exec sleep 1000"));
  ASSERT_TRUE(r) << r.error().Text();
  (*r)->Stop(0ns);
  ASSERT_TRUE((*r)->Done().WaitFor(30s));
  // The end of input may still reach the child before the kill does ("eof");
  // a STOP line never does.
  EXPECT_THAT(ReadFile(dir_ / "commands"), Not(HasSubstr("STOP")));
}

// Puts a mixed-case proxy variable and an asset variable pointing at /elsewhere into this
// process's environment, which the child would otherwise inherit.
TEST_F(LauncherTest, ChildEnvironmentHasNoProxyAndTheGeoFolder) {
  ::setenv("Https_Proxy", "http://proxy.example:3128", 1);
  ::setenv(platform::proxycore::kAssetEnv, "/elsewhere", 1);
  // The child dumps its environment and working directory.
  static_cast<void>(Launch(Script("env > \"$D/env\"; pwd >> \"$D/env\"; exit 0")));
  ::unsetenv("Https_Proxy");
  ::unsetenv(platform::proxycore::kAssetEnv);
  const std::string env = ReadFile(dir_ / "env");
  EXPECT_THAT(env, Not(HasSubstr("proxy.example")));
  // The asset variable is replaced by the launcher's geo folder, not inherited.
  EXPECT_THAT(env, HasSubstr(std::string(platform::proxycore::kAssetEnv) + "=/opt/geo\n"));
  EXPECT_THAT(env, Not(HasSubstr("/elsewhere")));
  // pwd's line shows the child runs in the system temp directory.
  EXPECT_THAT(env, HasSubstr(fs::temp_directory_path().string() + "\n"));
}

TEST(ChildEnvTest, DropsProxySettingsInAnyCase) {
  const std::string asset = std::string(platform::proxycore::kAssetEnv) + "=/x";
  // Proxy names are dropped whatever their case, but only exact names (HTTPS_PROXY_EXTRA stays);
  // the asset variable is dropped too; entries without '=' or with several are kept, in order.
  EXPECT_THAT(childEnv({"PATH=/bin", "no_proxy=*", "All_Proxy=a", "HTTP_PROXY=b", "https_proxy=c",
                        "HTTPS_PROXY_EXTRA=keep", asset, "HOME=/root", "NOEQUALS", "X=a=b"}),
              ElementsAre("PATH=/bin", "HTTPS_PROXY_EXTRA=keep", "HOME=/root", "NOEQUALS", "X=a=b"));
}

// Only a prefix shaped like the first two inputs, followed by a blank, is removed; a shorter
// fraction, no blank after it, dashes instead of slashes, or no timestamp leaves the line
// unchanged.
TEST(StripTimestampTest, Table) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"2024/05/01 12:00:00.123456 [Error] core: failed", "[Error] core: failed"},
      {"2024/05/01 12:00:00.123456 x", "x"},
      {"2024/05/01 12:00:00.12345 x", "2024/05/01 12:00:00.12345 x"},  // 27 bytes: kept
      {"2024/05/01 12:00:00.1234567", "2024/05/01 12:00:00.1234567"},  // no blank after byte 11
      {"2024-05-01 12:00:00.123456 [Error] x", "2024-05-01 12:00:00.123456 [Error] x"},
      {"[Error] plain line that is long enough", "[Error] plain line that is long enough"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripTimestamp(c.in), c.want) << c.in;
}

// With neither candidate present the first candidate is returned; geo alone wins once it exists,
// and the first candidate wins again once it exists too.
TEST(GeoDirTest, FirstExistingCandidateElseTheFirst) {
  const ostrel::testing::TempDir tmp("ostrel-launcher");
  const fs::path dir = tmp.path();
  const fs::path first = dir / "data" / "assets" / "assets" / "geo";
  EXPECT_EQ(geoDir(dir.string()), first.string());
  fs::create_directories(dir / "geo");
  EXPECT_EQ(geoDir(dir.string()), (dir / "geo").string());
  fs::create_directories(first);
  EXPECT_EQ(geoDir(dir.string()), first.string());
}

// The error-output pump on a fake clock.
class PumpTest : public ::testing::Test {
 protected:
  // Runs pumpStderr synchronously over an in-memory reader, with node.example as the host.
  void Pump(std::string text) {
    StringReader in(std::move(text));
    proc_.pumpStderr(in, "node.example");
  }
  FakeClock clock_;
  logging::testing::RecordingLog log_;
  // Empty Process and Fd: only the pump and its log state are exercised.
  CoreProc proc_{platform::process::Process(), platform::process::Fd(), &log_, clock_};
};

TEST_F(PumpTest, ErrorLinesAreLimitedPerMinute) {
  std::string text;
  // 31 error lines within one minute of the unmoved fake clock: the first 30 are logged, the 31st
  // is suppressed but still becomes LastError.
  for (int i = 1; i <= 31; ++i) text += fmt::format("[Error] failure number {}\n", i);
  // The [stdlog] line is logged without its tag and outside the limit; the [Info] line is not
  // logged at all, giving 31 lines.
  text += "[stdlog] tun: configured\n";
  text += "[Info] not an error\n";
  Pump(text);
  auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0], "core: [Error] failure number 1");
  EXPECT_EQ(lines[29], "core: [Error] failure number 30");
  EXPECT_EQ(lines[30], "core: tun: configured");  // own lines are never limited
  EXPECT_EQ(proc_.LastError(), "[Error] failure number 31");
}

TEST_F(PumpTest, SuppressedCountIsLoggedWhenTheWindowEnds) {
  // The clock moves while the pump runs: a reader that advances it before
  // handing over the last line.
  class Stepping final : public Reader {
   public:
    Stepping(FakeClock& c, std::string first, std::string second)
        : clock_(c), first_(std::move(first)), second_(std::move(second)) {}
    // Hands out first_ on call 0, advances the clock 61 s and hands out second_ on call 1, then
    // returns 0 as end of input; each part is truncated to n.
    Result<size_t> Read(char* buf, size_t n) override {
      std::string& part = step_ == 0 ? first_ : second_;
      // The advance comes before the later line is read, so its minute window has closed when that
      // line is counted.
      if (step_ == 1) clock_.Advance(61s);
      if (step_ >= 2) return size_t{0};
      ++step_;
      const size_t k = std::min(n, part.size());
      std::copy_n(part.data(), k, buf);
      return k;
    }

   private:
    FakeClock& clock_;
    std::string first_, second_;
    int step_ = 0;
  };
  std::string burst;
  // 32 lines in one window: 30 logged and 2 suppressed, which the count reports once the window
  // ends, ahead of the later line.
  for (int i = 1; i <= 32; ++i) burst += fmt::format("[Error] failure number {}\n", i);
  Stepping in(clock_, burst, "[Error] later failure\n");
  proc_.pumpStderr(in, "");
  auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[30], "core: 2 error lines suppressed");
  EXPECT_EQ(lines[31], "core: [Error] later failure");
}

TEST_F(PumpTest, TimestampsCarriageReturnsAndBlankLines) {
  // The \r is stripped, the blank-only line and the [Warning] line are not logged, and the final
  // line without a newline is still logged and becomes LastError.
  Pump("2024/05/01 12:00:00.123456 [Error] dial failed\r\n   \n2024/05/01 12:00:00.123456 [Warning] slow\nlast words");
  EXPECT_THAT(log_.Lines(), ElementsAre("core: [Error] dial failed", "core: last words"));
  EXPECT_EQ(proc_.LastError(), "last words");
}

TEST_F(PumpTest, LineOverOneMebibyteIsSkippedAndReadingGoesOn) {
  std::string text = "[Error] before\n";
  // 2 MiB with no break: over the 1048576-byte limit, so it is replaced by a notice.
  text += std::string(2 * 1024 * 1024, 'x') + "\n";
  // 1000000 bytes plus the 8-byte tag stay below 1048576, so this line is logged in full.
  text += "[Error] " + std::string(1000 * 1000, 'y') + "\n";  // long but within the limit
  text += "[Error] after\n[stdlog] still logging\n";
  Pump(text);
  auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "core: [Error] before");
  EXPECT_EQ(lines[1], "core: skipped a log line longer than 1048576 bytes");
  EXPECT_THAT(lines[2], HasSubstr("core: [Error] yyyy"));
  EXPECT_EQ(lines[3], "core: [Error] after");
  EXPECT_EQ(lines[4], "core: still logging");
  // PumpDone closes once the reader reaches end of input.
  EXPECT_TRUE(proc_.PumpDone().Closed());
}

}  // namespace
}  // namespace ostrel::coreprocess
