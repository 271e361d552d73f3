// The launcher with the real core child: READY, the adapter's LUID, stopping,
// the error-output limits, and children that end with the service.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/stream.h"
#include "platform/iphelper/iphelper.h"
#include "platform/process/fd.h"
#include "platform/process/process.h"
#include "platform/tun/tun.h"
#include "service/logging/testing/recording_log.h"
#include "service/tunnet/adapter.h"
#include "service/coreprocess/launcher.h"
#include "support.h"

namespace ostrel::coretest {
namespace {

namespace process = platform::process;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

size_t CountPrefix(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// The test binary doubles as a service that launches one core and waits to
// be killed.
[[noreturn]] void RunServiceRole() {
  process::IgnoreBrokenPipe();
  logging::testing::RecordingLog log;
  coreprocess::ChildLauncher l(OSTREL_SERVICE_BIN, "/opt/geo", &log);
  auto core = l.Launch(Context::Background(), Config(FreeLoopbackPort()), "");
  const std::string line = core ? "ready\n" : "failed: " + core.error().Text() + "\n";
  static_cast<void>(FdWriter(1).Write(line));
  while (true) ::pause();
}

const bool kRole = [] {
  if (const char* role = std::getenv("OSTREL_CORE_TEST_ROLE"); role && std::string(role) == "service") {
    RunServiceRole();
  }
  return false;
}();

class LauncherProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("OSTREL_FAKE_CORE"); }

  // The launcher on the test's tables and a fake clock.
  coreprocess::ChildLauncher Make() {
    coreprocess::ChildLauncher::Options o;
    o.ip = platform::iphelper::IpHelper::Open();
    o.clock = &clock_;
    return coreprocess::ChildLauncher(OSTREL_SERVICE_BIN, "/opt/geo", &log_, o);
  }

  Result<std::shared_ptr<coreprocess::Core>> Launch(const std::string& behaviour, std::string config = "") {
    ::setenv("OSTREL_FAKE_CORE", behaviour.c_str(), 1);
    auto l = Make();
    auto [ctx, cancel] = Context::Background().WithTimeout(60s);
    auto r = l.Launch(ctx, config.empty() ? Config(FreeLoopbackPort()) : config, "node.example");
    cancel();
    return r;
  }

  TempRoot root_;
  FakeClock clock_;
  logging::testing::RecordingLog log_;
};

TEST_F(LauncherProcessTest, ReadyChildHasTheAdapterAndStops) {
  auto r = Launch("");
  ASSERT_TRUE(r) << r.error().Text();
  auto core = *r;
  auto luid = tunnet::AdapterLUID(*platform::iphelper::IpHelper::Open(), platform::tun::kAdapterName);
  ASSERT_TRUE(luid);
  EXPECT_EQ(core->LUID(), *luid);
  EXPECT_FALSE(core->Done().WaitFor(50ms));

  core->Stop(30s);
  ASSERT_TRUE(core->Done().WaitFor(30s));
  EXPECT_EQ(core->LastError(), "exit status 0");
  EXPECT_THAT(log_.Lines(), Not(Contains(HasSubstr("did not stop"))));
  EXPECT_FALSE(platform::iphelper::IpHelper::Open()->InterfaceByAlias(platform::tun::kAdapterName));
}

TEST_F(LauncherProcessTest, HangingChildIsTerminatedAfterTheLimit) {
  auto r = Launch("hang-close");
  ASSERT_TRUE(r) << r.error().Text();
  (*r)->Stop(500ms);
  EXPECT_TRUE(log_.WaitFor("core: did not stop in 500ms, terminating"));
  ASSERT_TRUE((*r)->Done().WaitFor(30s));
  EXPECT_EQ((*r)->LastError(), "signal: killed");
}

TEST_F(LauncherProcessTest, ChildFailuresComeBackAsCoreErrors) {
  auto r = Launch("fail-config");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().As<coreprocess::CoreError>(), nullptr);
  EXPECT_EQ(r.error().As<coreprocess::CoreError>()->Stage, "config");
  EXPECT_EQ(r.error().As<coreprocess::CoreError>()->Message, "proxycore: failed to load config: simulated config failure");

  // A core that answers READY without bringing up the adapter is stopped.
  r = Launch("", R"({"outbounds":[{"protocol":"freedom","tag":"direct"}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().As<coreprocess::CoreError>()->Stage, "start");
  EXPECT_THAT(r.error().As<coreprocess::CoreError>()->Message, HasSubstr("tunnel adapter not found: "));
}

TEST_F(LauncherProcessTest, ErrorFloodIsLimitedAndCounted) {
  // The exit's error line must come after the clock has moved: give the test
  // ample time to see the flood read first, even on a loaded machine.
  auto r = Launch("flood=100,exit-after=10");
  ASSERT_TRUE(r) << r.error().Text();
  auto core = *r;
  // The whole flood has been read once the last line is the child's last error.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (core->LastError().find("(line 100)") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_THAT(core->LastError(), HasSubstr("(line 100)"));
  EXPECT_EQ(CountPrefix(log_.Lines(), "core: [Error] app/proxyman/outbound"), 30u);
  // The address in the lines never reaches the log.
  EXPECT_THAT(log_.Lines(), Not(Contains(HasSubstr("203.0.113."))));

  clock_.Advance(61s);  // the next error line opens a new window
  ASSERT_TRUE(core->Done().WaitFor(60s));
  ASSERT_TRUE(log_.WaitFor("core: 70 error lines suppressed"));
  const auto lines = log_.Lines();
  const auto at = std::find(lines.begin(), lines.end(), "core: 70 error lines suppressed");
  ASSERT_NE(at + 1, lines.end());
  EXPECT_THAT(*(at + 1), HasSubstr("simulated failure, exiting"));
  EXPECT_EQ(core->LastError(), "[Error] core: simulated failure, exiting");
}

TEST_F(LauncherProcessTest, HugeLineDoesNotEndTheLogging) {
  auto r = Launch("huge-line=2097152");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(log_.WaitFor("core: skipped a log line longer than 1048576 bytes"));
  EXPECT_TRUE(log_.WaitUntil(
      [](const auto& ls) { return CountPrefix(ls, "core: [Error] core: the line after the huge line") == 1; }));
  (*r)->Stop(30s);
  ASSERT_TRUE((*r)->Done().WaitFor(30s));
  EXPECT_EQ((*r)->LastError(), "[Error] core: the line after the huge line");
}

// The service's child ends with the service, however it ends.
TEST_F(LauncherProcessTest, KillingTheServiceTakesTheCoreWithIt) {
  auto out = process::MakePipe();
  ASSERT_TRUE(out);
  process::Spec spec;
  spec.path = "/proc/self/exe";
  // A core that would not end by itself at the end of its input: only the
  // job can end it.
  spec.env = {"OSTREL_CORE_TEST_ROLE=service", "OSTREL_ROOT=" + root_.path().string(), "OSTREL_FAKE_CORE=hang-close"};
  spec.stdout_fd = out->write.get();
  auto service = process::Start(spec);
  ASSERT_TRUE(service) << service.error().Text();
  out->write.Close();

  FdReader reader(out->read.get());
  reader.SetDeadline(std::chrono::steady_clock::now() + 60s);
  BufferedReader br(reader);
  auto line = br.ReadSlice('\n');
  ASSERT_TRUE(line);
  ASSERT_EQ(std::string(line->data), "ready\n");

  // The core child: the service's child whose command line is "... core".
  pid_t core = -1;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", service->Pid()))) {
    std::ifstream children(task.path() / "children");
    pid_t pid;
    while (children >> pid) {
      std::ifstream cmdline(fmt::format("/proc/{}/cmdline", pid));
      std::string args((std::istreambuf_iterator<char>(cmdline)), {});
      if (args.ends_with(std::string("\0core\0", 6))) core = pid;
    }
  }
  ASSERT_GT(core, 0) << "no core child found";

  const auto killed = std::chrono::steady_clock::now();
  ::kill(service->Pid(), SIGKILL);
  EXPECT_EQ(service->Wait().Text(), "signal: killed");
  EXPECT_TRUE(WaitGone(core, 20s)) << "core child " << core << " outlived the service";
  RecordProperty("core_gone_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - killed)
                                      .count()));
}

}  // namespace
}  // namespace ostrel::coretest
