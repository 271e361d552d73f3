/*
 * Tests the core child's protocol through Run with a scripted proxy core and a recording apply and
 * logger, then tests writeLine, ParseReply, StdLogger and CoreVersion on their own. FakeCore's
 * failAt and throwAt pick the step that returns an error or throws, and its counters show how
 * often instances started and closed. Child wires one FakeCore into Deps, captures the applied
 * plan and the log lines, and collects standard output in a string.
 */
#include "service/coreprocess/corechild.h"

#include <atomic>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/process/fd.h"
#include "service/protocol/protocol.h"

namespace ostrel::coreprocess {
namespace {

namespace proxycore = platform::proxycore;
using ::testing::HasSubstr;

// A proxy core that fails or throws at the step it is told to.
struct FakeCore final : proxycore::Core {
  std::string failAt, throwAt;  // "load", "new", "start"
  std::string loaded;
  std::atomic<int> started{0}, closed{0};

  struct Inst final : proxycore::Instance {
    FakeCore& c;
    explicit Inst(FakeCore& c) : c(c) {}
    Status Start() override {
      if (c.throwAt == "start") throw std::runtime_error("index out of range");
      if (c.failAt == "start") return Fail(Err("listen tcp: address in use"));
      ++c.started;
      return {};
    }
    Status Close() override {
      ++c.closed;
      return {};
    }
  };

  Result<proxycore::Config> LoadJSON(std::string_view doc) override {
    if (throwAt == "load") throw std::runtime_error("nil map");
    // The line feed in this message checks that writeLine turns it into a blank, so the reply
    // reads "infra/conf: bad thing".
    if (failAt == "load") return Fail(Err("infra/conf: bad\nthing"));
    // Keeps the JSON the core received, so tests can check that the tunnel addressing keys were
    // split off.
    loaded = doc;
    return proxycore::Config{};
  }
  Result<std::unique_ptr<proxycore::Instance>> New(const proxycore::Config&) override {
    if (failAt == "new") return Fail(Err("cannot create"));
    return std::unique_ptr<proxycore::Instance>(new Inst(*this));
  }
};

struct Child {
  FakeCore core;
  std::optional<tunnet::Plan> applied;
  std::string applyError;
  std::vector<std::string> logged;
  StringWriter out;

  int Run(std::string input) {
    Deps d;
    d.core = &core;
    // Records the plan and logs through the logger it is given, so tests see that Run passes
    // deps.log to apply; a non-empty applyError makes it fail.
    d.apply = [this](const tunnet::Plan& p, const Logf& log) -> Status {
      applied = p;
      log("tun: applied");
      if (!applyError.empty()) return Fail(Err(applyError));
      return {};
    };
    d.log = [this](std::string_view l) { logged.emplace_back(l); };
    StringReader in(std::move(input));
    return coreprocess::Run(in, out, d);
  }
};

// One tun inbound; the first test expects its name in the plan and no "gateway" key in what the
// core loaded.
const std::string kTunConfig =
    R"({"inbounds":[{"protocol":"tun","settings":{"name":"Ostrel","mtu":1280,"gateway":["172.19.0.1/30"],"dns":["1.1.1.1"]}}]})";

TEST(RunTest, AnswersReadyAndRunsUntilStop) {
  const struct {
    const char* name;
    std::string after;  // what follows the configuration line
  } cases[] = {
      {"stop with blanks around it", "hello\n  STOP \r\nignored\n"},
      {"end of input", "something else\n"},
      {"over-long command line", std::string(4097, 'a') + "\n"},
  };
  for (const auto& c : cases) {
    Child child;
    // The leading blanks and trailing CR are trimmed before the split. The 4097-byte case exceeds
    // kMaxCommandLine by one, so ReadLine fails and the loop ends as it would at STOP.
    EXPECT_EQ(child.Run("  " + kTunConfig + " \r\n" + c.after), 0) << c.name;
    EXPECT_EQ(child.out.str(), "READY " + CoreVersion() + "\n") << c.name;
    EXPECT_EQ(child.core.started, 1) << c.name;
    EXPECT_EQ(child.core.closed, 1) << c.name;
    // The addressing keys went to the plan, not to the core.
    EXPECT_THAT(child.core.loaded, Not(HasSubstr("gateway")));
    ASSERT_TRUE(child.applied) << c.name;
    EXPECT_EQ(child.applied->Name, "Ostrel");
    EXPECT_EQ(child.logged, std::vector<std::string>{"tun: applied"});
  }
}

TEST(RunTest, CommandLineOfExactlyTheLimitIsReadAndIgnored) {
  Child child;
  // 4096 bytes is exactly kMaxCommandLine, so the line is read and, not being STOP, ignored.
  EXPECT_EQ(child.Run(kTunConfig + "\n" + std::string(4096, 'a') + "\nSTOP\n"), 0);
  EXPECT_EQ(child.core.closed, 1);
}

TEST(RunTest, ConfigurationWithoutTunRunsWithoutPlan) {
  Child child;
  // With no line feed at all, the configuration is still read at end of input, the core gets it
  // unchanged, and no plan is applied.
  EXPECT_EQ(child.Run(R"({"outbounds":[]})"), 0);
  EXPECT_EQ(child.out.str(), "READY " + CoreVersion() + "\n");
  EXPECT_FALSE(child.applied);
  EXPECT_EQ(child.core.loaded, R"({"outbounds":[]})");
}

TEST(RunTest, UnreadableConfigurationLine) {
  {
    Child child;
    // Empty input reads as EOF, and one byte over kMaxConfigLine fails before any trimming; both
    // exit with kExitNoConfig.
    EXPECT_EQ(child.Run(""), 2);
    EXPECT_EQ(child.out.str(), "FAILED config cannot read config: EOF\n");
  }
  {
    Child child;
    EXPECT_EQ(child.Run(std::string(4 * 1024 * 1024 + 1, ' ') + "\n"), 2);
    EXPECT_EQ(child.out.str(), "FAILED config cannot read config: message exceeds 4 MiB\n");
  }
}

TEST(RunTest, FailuresNameTheirStage) {
  const struct {
    const char* failAt;
    const char* throwAt;
    std::string applyError;
    std::string config;
    std::string want;
    int closed;
  } cases[] = {
      {"load", "", "", kTunConfig, "FAILED config infra/conf: bad thing\n", 0},
      {"", "", "", R"({"inbounds":[{"protocol":"tun","settings":{}},{"protocol":"tun","settings":{}}]})",
       "FAILED config tun: more than one tun inbound\n", 0},
      {"new", "", "", kTunConfig, "FAILED start cannot create\n", 0},
      {"start", "", "", kTunConfig, "FAILED start listen tcp: address in use\n", 1},
      {"", "", "proxy/tun: adapter \"Ostrel\" not found", kTunConfig,
       "FAILED start proxy/tun: adapter \"Ostrel\" not found\n", 1},
      {"", "load", "", kTunConfig, "FAILED config panic: nil map\n", 0},
      {"", "start", "", kTunConfig, "FAILED start panic: index out of range\n", 0},
  };
  // The stage follows how far start got. closed is 1 only where Start or apply returned an error,
  // because only those paths call Close.
  for (const auto& c : cases) {
    Child child;
    child.core.failAt = c.failAt;
    child.core.throwAt = c.throwAt;
    child.applyError = c.applyError;
    // Every failure exits with kExitFailed even though STOP follows, because Run returns before
    // reading commands.
    EXPECT_EQ(child.Run(c.config + "\nSTOP\n"), 1) << c.want;
    EXPECT_EQ(child.out.str(), c.want);
    EXPECT_EQ(child.core.closed, c.closed) << c.want;
  }
}

TEST(WriteLineTest, OneLineWhateverTheFieldsHold) {
  StringWriter w;
  writeLine(w, {"FAILED", "start", "line one\r\nline two\nend"});
  writeLine(w, {"READY"});
  writeLine(w, {"FAILED", "config", ""});
  // CRLF becomes two blanks, a line of one field is that field alone, and an empty last field
  // still leaves its separating blank.
  EXPECT_EQ(w.str(), "FAILED start line one  line two end\nREADY\nFAILED config \n");
}

TEST(ParseReplyTest, Table) {
  const struct {
    std::string line;
    bool ok;
    bool ready;
    std::string version, stage, message;
  } cases[] = {
      {"READY 1.4.2\r\n", true, true, "1.4.2", "", ""},
      {"READY", true, true, "", "", ""},
      {"FAILED config bad key here", true, false, "", "config", "bad key here"},
      {"FAILED start x", true, false, "", "start", "x"},
      {"FAILED config", true, false, "", "config", ""},
      {"FAILED weird  thing happened  ", true, false, "", "start", "weird  thing happened"},
      {"FAILED", true, false, "", "start", ""},
      {"ready 1.4.2", false, false, "", "", ""},
      {"", false, false, "", "", ""},
  };
  // A stage word counts only as exactly "config" or "start", heads are case-sensitive, and an
  // empty line is unexpected output.
  for (const auto& c : cases) {
    auto r = ParseReply(c.line);
    ASSERT_EQ(r.has_value(), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_EQ(r.error().Text(), "unexpected core output");
      continue;
    }
    EXPECT_EQ(r->ready, c.ready) << c.line;
    EXPECT_EQ(r->version, c.version) << c.line;
    EXPECT_EQ(r->stage, c.stage) << c.line;
    EXPECT_EQ(r->message, c.message) << c.line;
  }
}

TEST(StdLoggerTest, PrefixesEachLine) {
  auto pipe = platform::process::MakePipe();
  ASSERT_TRUE(pipe);
  Logf log = StdLogger(pipe->write.get());
  log("tun: IPv6 setup failed");
  log("second");
  pipe->write.Close();
  FdReader r(pipe->read.get());
  char buf[256];
  std::string got;
  while (auto n = r.Read(buf, sizeof buf)) {
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "[stdlog] tun: IPv6 setup failed\n[stdlog] second\n");
}

TEST(CoreVersionTest, ThreeNumbers) {
  EXPECT_THAT(CoreVersion(), ::testing::MatchesRegex(R"(^[0-9]+\.[0-9]+\.[0-9]+$)"));
}

}  // namespace
}  // namespace ostrel::coreprocess
