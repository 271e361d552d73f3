// The real OstrelService in core mode, driven over its standard streams.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/stream.h"
#include "common/testing/read_file.h"
#include "platform/iphelper/iphelper.h"
#include "platform/process/fd.h"
#include "platform/process/process.h"
#include "service/coreprocess/corechild.h"
#include "support.h"

namespace ostrel::coretest {
namespace {

namespace process = platform::process;
using namespace std::chrono_literals;
using ostrel::testing::ReadAll;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One child with its three pipes; standard error is collected on a thread so
// the child never blocks on it.
class Child {
 public:
  // Each of the child's standard streams gets a pipe, and this object keeps the ends it uses:
  // input's write end, output's and error's read ends. OSTREL_ROOT is copied from this process's
  // environment, which TempRoot sets, so the fixture must be built before any Child.
  explicit Child(const std::string& behaviour) {
    auto in = process::MakePipe();
    auto out = process::MakePipe();
    auto err = process::MakePipe();
    process::Spec spec;
    spec.path = OSTREL_SERVICE_BIN;
    spec.args = {"core"};
    spec.env = {"OSTREL_ROOT=" + std::string(std::getenv("OSTREL_ROOT")), "OSTREL_FAKE_CORE=" + behaviour};
    spec.stdin_fd = in->read.get();
    spec.stdout_fd = out->write.get();
    spec.stderr_fd = err->write.get();
    auto p = process::Start(spec);
    EXPECT_TRUE(p) << p.error().Text();
    proc_ = *p;
    in_ = std::move(in->write);
    out_ = std::move(out->read);
    err_ = std::move(err->read);
    // ReadAll returns only at end of file on the error pipe, so the thread finishes once the child
    // has exited.
    errThread_ = std::thread([this] { stderr_ = ReadAll(err_.get()); });
  }
  // Terminate comes first, so a child still waiting for input cannot hold up Wait and the join.
  ~Child() {
    proc_.Terminate();
    proc_.Wait();
    if (errThread_.joinable()) errThread_.join();
  }

  void Send(const std::string& text) { EXPECT_TRUE(FdWriter(in_.get()).Write(text)); }
  void CloseInput() { in_.Close(); }
  // The next line of standard output (with its line feed), or what remained.
  std::string Line() {
    std::string line;
    char c;
    FdReader r(out_.get());
    r.SetDeadline(std::chrono::steady_clock::now() + 60s);
    while (true) {
      auto n = r.Read(&c, 1);
      // An empty result (error or the 60-second deadline) or zero bytes (end of file) returns the
      // partial line, so a silent child yields "" rather than a hang.
      if (!n || *n == 0) return line;
      line.push_back(c);
      if (c == '\n') return line;
    }
  }
  // Everything left on standard output, then the exit status.
  std::string RestOfOutput() { return ReadAll(out_.get()); }
  // Joining after Wait makes Stderr() complete and ends the thread's writes to stderr_ before it
  // is read.
  process::ExitStatus Wait() {
    auto st = proc_.Wait();
    if (errThread_.joinable()) errThread_.join();
    return st;
  }
  const std::string& Stderr() const { return stderr_; }

 private:
  process::Process proc_;
  process::Fd in_, out_, err_;
  std::thread errThread_;
  std::string stderr_;
};

class CoreChildTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

TEST_F(CoreChildTest, AnswersReadyRunsTheCoreAndStopsOnStop) {
  const int port = FreeLoopbackPort();
  // The test below expects the first two traffic figures, 5 and 6, as uplink and downlink in the
  // metrics.
  Child child("stdout-noise,traffic=5:6:7:8");
  child.Send(Config(port) + "\n");
  // The first output line must be exactly the READY reply, although the behaviour makes the core
  // print to standard output.
  EXPECT_EQ(child.Line(), "READY " + coreprocess::CoreVersion() + "\n");

  // Running: the adapter exists with its plan applied, the counters answer.
  auto ip = platform::iphelper::IpHelper::Open();
  auto adapter = ip->InterfaceByAlias("Ostrel");
  ASSERT_TRUE(adapter) << adapter.error().Text();
  auto addrs = ip->UnicastAddresses(platform::iphelper::Family::kIPv4);
  ASSERT_TRUE(addrs);
  bool found = false;
  for (const auto& a : *addrs) found |= a.luid == adapter->luid && a.address.String() == "172.19.0.1";
  EXPECT_TRUE(found) << "the plan's gateway address is not on the adapter";
  auto res = httplib::Client("127.0.0.1", port).Get("/debug/vars");
  ASSERT_TRUE(res);
  EXPECT_THAT(res->body, HasSubstr(R"("proxy":{"uplink":5,"downlink":6})"));

  // The unknown line is skipped and the padded STOP still stops the child, which then exits with
  // status 0.
  child.Send("something else\n  STOP  \n");
  // Nothing but the one reply ever reached standard output.
  EXPECT_EQ(child.RestOfOutput(), "");
  EXPECT_EQ(child.Wait().Text(), "exit status 0");
  EXPECT_FALSE(ip->InterfaceByAlias("Ostrel"));
  EXPECT_THAT(child.Stderr(), HasSubstr("proxy core banner on standard output"));
  EXPECT_THAT(child.Stderr(), HasSubstr("[Warning] core: proxy core"));
}

TEST_F(CoreChildTest, EndOfInputStopsIt) {
  Child child("");
  child.Send(Config(FreeLoopbackPort()) + "\n");
  EXPECT_THAT(child.Line(), StartsWith("READY "));
  // End of input is taken as a stop request.
  child.CloseInput();
  EXPECT_EQ(child.Wait().Text(), "exit status 0");
}

TEST_F(CoreChildTest, FailuresAndTheirExitCodes) {
  const struct {
    std::string behaviour;
    std::string input;
    std::string reply;
    std::string status;
  } cases[] = {
      {"", "{\"inbounds\":{}}\n", "FAILED config proxycore: failed to load config: inbounds must be a list\n",
       "exit status 1"},
      {"", "", "FAILED config cannot read config: EOF\n", "exit status 2"},
      {"fail-start", "CONFIG\n", "FAILED start proxycore: failed to start: simulated start failure\n",
       "exit status 1"},
      {"panic-start", "CONFIG\n", "FAILED start panic: runtime error: simulated crash in start\n",
       "exit status 1"},
  };
  for (const auto& c : cases) {
    Child child(c.behaviour);
    // "CONFIG\n" is replaced by a full Config line on a free port; other inputs go as they are, so
    // empty input yields end of file before any configuration (exit 2).
    child.Send(c.input == "CONFIG\n" ? Config(FreeLoopbackPort()) + "\n" : c.input);
    child.CloseInput();
    EXPECT_EQ(child.Line(), c.reply);
    EXPECT_EQ(child.RestOfOutput(), "");
    EXPECT_EQ(child.Wait().Text(), c.status) << c.reply;
  }
  // No failed case leaves the adapter behind.
  EXPECT_FALSE(platform::iphelper::IpHelper::Open()->InterfaceByAlias("Ostrel"));
}

TEST_F(CoreChildTest, OwnLogLinesCarryThePrefix) {
  Child child("no-ipv6");
  std::string config = Config(FreeLoopbackPort());
  // An IPv6 route the adapter cannot take: the child logs it and runs on IPv4.
  config.replace(config.find(R"("dns")"), 0, R"("autoSystemRoutingTable":["::/1"],)");
  child.Send(config + "\n");
  EXPECT_THAT(child.Line(), StartsWith("READY "));
  child.Send("STOP\n");
  EXPECT_EQ(child.Wait().Text(), "exit status 0");
  EXPECT_THAT(child.Stderr(), HasSubstr("[stdlog] tun: IPv6 is not available on the adapter"));
}

}  // namespace
}  // namespace ostrel::coretest
