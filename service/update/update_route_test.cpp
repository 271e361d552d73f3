/*
 * Runs the install-update route end to end on a temporary root, with a real installer, a trust
 * store with an empty CRL, and a signed shell script as the setup program. The client is this
 * process over a socketpair, a forked process with its own environment, or, when run as root, a
 * forked process that drops to kNobody, so the session lookup and opening files with the client's
 * rights meet real peers. The setup script writes its arguments to 'ran' through a rename, and
 * AwaitRan polls for it. Tests that call relaunchAfterUpdate keep its cancel function in cancel_,
 * which TearDown calls.
 */
#include "service/update/update_route.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"
#include "platform/signature/test_pki.h"
#include "platform/version/version.h"
#include "service/update/testing/sha256_hex.h"
#include "service/update/update_platform.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
namespace pki = platform::signature::testing;
using namespace std::chrono_literals;

// The uid and gid the unprivileged client drops to in the root-only test.
constexpr uid_t kNobody = 65534;

using ostrel::testing::ReadFile;
using update::testing::Sha256Hex;

// A real service set-up on a temporary root: data directory, install folder,
// trust store with its CRL, and a signed setup program in the user's downloads.
class UpdateRouteTest : public ::testing::Test {
 public:
  void SetUp() override {
    ::chmod(root_.c_str(), 0755);
    log_ = std::move(*logging::Logger::Open(root_ + "/service.log"));
    fs::create_directories(root_ + "/data");
    ::chmod((root_ + "/data").c_str(), 0700);
    fs::create_directories(root_ + "/app");
    fs::create_directories(root_ + "/downloads");
    ::chmod((root_ + "/downloads").c_str(), 0755);
    ca_ = pki::NewRoot("Test Root");
    signer_ = pki::Issue(pki::Name{{{"C", "DE"}, {"O", "Ostrel Ltd"}, {"CN", "Ostrel Ltd"}}}, &ca_);
    // The root certificate plus an empty CRL, so revocation status is known and the signer is not
    // revoked.
    Write(root_ + "/trust.pem", ca_.CertPem() + pki::CrlPem(ca_, {}));
    // Every test starts with a setup for build 450 signed by the expected signer.
    Download(SetupProgram(450), signer_);
  }
  void TearDown() override {
    if (cancel_) cancel_();
  }

  static void Write(const std::string& path, const std::string& data, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    ::chmod(path.c_str(), mode);
  }
  // A setup program that notes how it was started.
  std::string SetupProgram(int build) {
    // The build goes in the fourth version field, and printf writes one argument per line; writing
    // ran.tmp and renaming it means 'ran' appears only once it is complete.
    return "#!/bin/sh\n# " + platform::version::Note({1, 2, 3, static_cast<uint16_t>(build)}) +
           "\nprintf '%s\\n' \"$@\" > " + root_ + "/ran.tmp; mv " + root_ + "/ran.tmp " + root_ + "/ran\n";
  }
  // Keeps the bytes for digest checks and writes a detached signature by `by` beside the download.
  void Download(const std::string& bytes, const pki::Identity& by) {
    bytes_ = bytes;
    Write(src(), bytes);
    Write(src() + ".sig", pki::SignDetached(by, bytes));
  }
  std::string src() const { return root_ + "/downloads/setup.exe"; }
  // QuoteString keeps the JSON valid whatever characters the temporary path holds.
  std::optional<json::Value> Request(const std::string& sha, int build = 450) {
    return *json::Parse(fmt::format(R"({{"path":{},"sha256":"{}","version":"1.2.3","build":{}}})",
                                    json::QuoteString(src()), sha, build));
  }
  // A fresh installer and route each time; the default service build 449 makes 450 an upgrade.
  std::unique_ptr<InstallUpdateRoute> Route(int64_t serviceBuild = 449,
                                     std::shared_ptr<platform::identity::FileOpener> opener = nullptr) {
    InstallerOptions opt;
    opt.serviceBuild = serviceBuild;
    opt.registryPath = root_ + "/registry.json";
    opt.trustStorePath = root_ + "/trust.pem";
    auto inst = newInstaller(log_.get(), root_ + "/data", root_ + "/app", opt);
    EXPECT_TRUE(inst) << inst.error().Text();
    return std::make_unique<InstallUpdateRoute>(std::move(*inst), log_.get(), std::move(opener));
  }
  // A connection whose client is this very process.
  std::unique_ptr<platform::pipe::Conn> SelfConn() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The peer end is kept in peers_ so it stays open while the route asks who the peer is.
    peers_.push_back(sv[1]);
    return std::make_unique<platform::pipe::Conn>(sv[0]);
  }
  // A listening socket at `path` (its address in `addr`), or -1.
  static int Listen(const std::string& path, sockaddr_un& addr) {
    // SOCK_CLOEXEC keeps the listening socket out of programs started by exec.
    const int ln = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(ln, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ln, 4) != 0) {
      ::close(ln);
      return -1;
    }
    return ln;
  }
  std::string Updates() const { return root_ + "/data/updates"; }
  std::string Log() { return ReadFile(root_ + "/service.log"); }
  std::string AwaitRan() {
    // Waits up to 15 seconds, then returns whatever ReadFile gives.
    for (int i = 0; i < 300 && !fs::exists(root_ + "/ran"); ++i) std::this_thread::sleep_for(50ms);
    return ReadFile(root_ + "/ran");
  }

  ostrel::testing::TempDir tmp_{"ostrel-route"};
  std::string root_ = tmp_.path(), bytes_;
  std::unique_ptr<logging::Logger> log_;
  pki::Identity ca_, signer_;
  std::vector<int> peers_;
  std::function<void()> cancel_;
};

// An accepted request answers with accepted, version and build, copies the setup and its signature
// into the updates folder, runs the copy silently, and writes a pending record whose session is
// the client's uid.
TEST_F(UpdateRouteTest, AcceptedUpdateStartsTheSetupAndReopensTheAppAfterRestart) {
  auto route = Route();
  auto conn = SelfConn();
  auto r = route->Install(*conn, Request(Sha256Hex(bytes_)));
  ASSERT_TRUE(r.OK) << r.Code << ": " << r.Message;
  EXPECT_EQ(json::Write(*r.Result, json::KeyOrder::Insertion), R"({"accepted":true,"version":"1.2.3","build":450})");

  // The setup program ran from its copy, silently, with its log in the updates directory.
  EXPECT_EQ(AwaitRan(), "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/SERVICEUPDATE\n/LOG=" + Updates() +
                            "/install-450.log\n");
  auto pending = json::Parse(ReadFile(Updates() + "/pending.json"));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->Find("sessionId")->NumberLiteral(), std::to_string(::getuid()));
  const std::string setup = pending->Find("setup")->AsString();
  EXPECT_EQ(ReadFile(Updates() + "/" + setup), bytes_);
  EXPECT_TRUE(fs::exists(Updates() + "/" + setup + ".sig"));
  const std::string log = Log();
  EXPECT_NE(log.find(fmt::format("update: request for 1.2.3 (450) from session {}", ::getuid())), std::string::npos);
  EXPECT_NE(log.find("update: installer " + setup + " started for 449 -> 450"), std::string::npos);

  // Within ten minutes the next request is turned away.
  auto again = route->Install(*conn, Request(Sha256Hex(bytes_)));
  EXPECT_FALSE(again.OK);
  EXPECT_EQ(again.Code, "update_rate_limited");
  EXPECT_EQ(again.Message, "one update per 10m0s");

  // The service starts again with build 450 installed: the app reopens once,
  // in the session that asked.
  Write(root_ + "/registry.json", R"({"Build": 450})");
  std::vector<std::pair<uint32_t, std::string>> launched;
  RelaunchOptions opt;
  opt.registryPath = root_ + "/registry.json";
  opt.launch = [&](uint32_t session, const std::string& program,
                  const std::vector<std::string>&) -> ::ostrel::Result<pid_t> {
    launched.push_back({session, program});
    return 77;
  };
  auto [run, cancel] = Context::Background().WithCancel();
  cancel_ = cancel;
  relaunchAfterUpdate(run, log_.get(), Updates(), root_ + "/app", opt);
  relaunchAfterUpdate(run, log_.get(), Updates(), root_ + "/app", opt);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].first, ::getuid());
  EXPECT_EQ(launched[0].second, root_ + "/app/ostrel");
  EXPECT_NE(Log().find("update: app started as pid 77"), std::string::npos);
}

// Each case arranges one refused request; afterwards the updates folder must be empty, and no case
// may run the setup.
TEST_F(UpdateRouteTest, RefusedUpdates) {
  auto other = pki::Issue(pki::Name{{{"O", "Mallory Inc"}, {"CN", "Mallory"}}}, &ca_);
  struct Case {
    std::string name;
    std::function<std::optional<json::Value>(UpdateRouteTest&)> arrange;
    int64_t serviceBuild;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {"relative path", [](UpdateRouteTest&) { return *json::Parse(R"({"path":"setup.exe","sha256":")" + std::string(64, 'a') + R"(","version":"1.2.3","build":1})"); },
       449, "bad_request", "path must be an absolute path to an .exe"},
      {"wrong digest", [](UpdateRouteTest& t) { return t.Request(std::string(64, 'a')); },
       449, "update_bad_hash", "sha256 does not match"},
      {"other organisation", [&](UpdateRouteTest& t) { t.Download(t.SetupProgram(450), other); return t.Request(Sha256Hex(t.bytes_)); },
       449, "update_bad_signature", "signed by \"CN=Mallory,O=Mallory Inc\", not Ostrel Ltd"},
      {"tampered, with its own digest", [](UpdateRouteTest& t) {
         // The digest is taken of the changed bytes, so the hash check passes and only the
         // signature check can catch the change.
         const std::string tampered = t.bytes_ + "rm -rf /\n";
         Write(t.src(), tampered);
         return t.Request(Sha256Hex(tampered));
       }, 449, "update_bad_signature", "signature does not match the file"},
      {"unsigned", [](UpdateRouteTest& t) { fs::remove(t.src() + ".sig"); return t.Request(Sha256Hex(t.bytes_)); },
       449, "update_bad_signature", "file is not signed"},
      {"equal build", [](UpdateRouteTest& t) { return t.Request(Sha256Hex(t.bytes_)); },
       450, "update_downgrade", "build 450 is not newer than installed 450"},
      {"older build", [](UpdateRouteTest& t) { return t.Request(Sha256Hex(t.bytes_)); },
       451, "update_downgrade", "build 450 is not newer than installed 451"},
      {"empty", [](UpdateRouteTest& t) { t.Download("", t.signer_); return t.Request(Sha256Hex("")); },
       449, "update_bad_hash", "installer is empty"},
      {"no version note", [](UpdateRouteTest& t) { t.Download("#!/bin/sh\n", t.signer_); return t.Request(Sha256Hex(t.bytes_)); },
       449, "update_failed", "installer has no version info"},
      {"a folder", [](UpdateRouteTest& t) {
         // A folder named like an .exe passes the path check but cannot be opened as a file.
         fs::create_directories(t.root_ + "/downloads/dir.exe");
         return *json::Parse(fmt::format(R"({{"path":"{}/downloads/dir.exe","sha256":"{}","version":"1.2.3","build":450}})", t.root_, std::string(64, 'a')));
       }, 449, "update_failed", "cannot open the downloaded installer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the valid signed download, undoing what the previous case arranged.
    Download(SetupProgram(450), signer_);
    auto params = c.arrange(*this);
    // A service build of 450 or 451 turns the same request into a refusal for not being newer.
    auto route = Route(c.serviceBuild);
    auto conn = SelfConn();
    auto r = route->Install(*conn, params);
    EXPECT_FALSE(r.OK);
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(r.Message, c.message);
    // The error_code overload makes a missing updates folder count as empty instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Updates(), ec)) ADD_FAILURE() << "left behind: " << e.path();
  }
  EXPECT_FALSE(fs::exists(root_ + "/ran"));
}

// A connection on fd -1 has no peer, so the session lookup fails first; then a FakeOpener that
// denies the client's uid makes the download unreadable, and the open error is logged with its
// errno text.
TEST_F(UpdateRouteTest, ClientWithoutSessionOrRightsIsRefused) {
  platform::pipe::Conn broken(-1);
  auto r = Route()->Install(broken, Request(Sha256Hex(bytes_)));
  EXPECT_EQ(r.Code, "update_failed");
  EXPECT_EQ(r.Message, "cannot identify the client session");
  EXPECT_NE(Log().find("update: client session: "), std::string::npos);

  auto opener = std::make_shared<platform::identity::FakeOpener>();
  opener->denied.insert({::getuid(), src()});
  auto conn = SelfConn();
  r = Route(449, opener)->Install(*conn, Request(Sha256Hex(bytes_)));
  EXPECT_EQ(r.Code, "update_failed");
  EXPECT_EQ(r.Message, "cannot open the downloaded installer");
  EXPECT_NE(Log().find("update: open setup.exe as the client: open " + src() + ": Permission denied"),
            std::string::npos);
}

// The client is a process of its own whose environment names a display; the
// desktop program reopened after the update opens its window there.
TEST_F(UpdateRouteTest, ReopenedAppGetsTheDisplayOfTheRequestingClient) {
  const std::string path = root_ + "/sock";
  sockaddr_un addr{};
  const int ln = Listen(path, addr);
  ASSERT_GE(ln, 0);
  // The client connects, then becomes a program started with DISPLAY set
  // (what the system reports of a process is the environment of its start).
  const pid_t client = ::fork();
  if (client == 0) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    // The program started by exec gets only DISPLAY and XAUTHORITY in its environment.
    char arg0[] = "/bin/sleep", arg1[] = "60", display[] = "DISPLAY=:42", xauth[] = "XAUTHORITY=/tmp/xauth-test";
    char* argv[] = {arg0, arg1, nullptr};
    char* envp[] = {display, xauth, nullptr};
    ::execve(argv[0], argv, envp);
    ::_exit(4);
  }
  pollfd p{ln, POLLIN, 0};
  // Waits up to 20 seconds for the child to connect.
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  auto conn = std::make_unique<platform::pipe::Conn>(::accept4(ln, nullptr, nullptr, SOCK_CLOEXEC));
  // Wait for the exec: until then the child still has the test's environment.
  for (int i = 0; i < 500 && ReadFile(fmt::format("/proc/{}/cmdline", client)).find("sleep") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // Install runs while the client is alive, since its variables are read from the running process;
  // the client is killed only afterwards.
  auto r = Route()->Install(*conn, Request(Sha256Hex(bytes_)));
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  ::close(ln);
  ASSERT_TRUE(r.OK) << r.Code << ": " << r.Message;
  AwaitRan();
  // The pending record keeps its own keys; the variables lie beside it.
  auto pending = json::Parse(ReadFile(Updates() + "/pending.json"));
  ASSERT_TRUE(pending);
  // Exactly seven keys, and none of them is the environment.
  EXPECT_EQ(pending->AsObject().size(), 7u);
  EXPECT_FALSE(pending->Find("environment"));

  // The next start reopens the real program in the client's session.
  const uid_t uid = ::getuid();
  const std::string runtime = platform::identity::RuntimeDir(root_, uid);
  fs::create_directories(runtime);
  const std::string out = runtime + "/env";
  Write(root_ + "/app/ostrel", "#!/bin/sh\necho \"$DISPLAY $XAUTHORITY\" > " + out + ".tmp; mv " + out + ".tmp " + out + "\n",
        0755);
  Write(root_ + "/registry.json", R"({"Build": 450})");
  RelaunchOptions opt;
  opt.registryPath = root_ + "/registry.json";
  // The real launcher runs the script in the session, so its output shows which variables it got.
  opt.launch = [&](uint32_t session, const std::string& program, const std::vector<std::string>& env) {
    return launchInSession(session, program, env, root_);
  };
  auto [run, cancel] = Context::Background().WithCancel();
  cancel_ = cancel;
  relaunchAfterUpdate(run, log_.get(), Updates(), root_ + "/app", opt);
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(10ms);
  // The log is printed on failure to show why the launch went wrong.
  EXPECT_EQ(ReadFile(out), ":42 /tmp/xauth-test\n") << Log();
}

// A client process of another user, connected over a real socket; the
// service runs as root and could read everything itself.
TEST_F(UpdateRouteTest, RootServiceReadsOnlyWhatTheClientMay) {
  // The client must drop to kNobody, which needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string path = root_ + "/sock";
  sockaddr_un addr{};
  const int ln = Listen(path, addr);
  ASSERT_GE(ln, 0);
  ::chmod(path.c_str(), 0777);

  // The client only connects and waits for the service to hang up.
  auto connectAsNobody = [&]() -> pid_t {
    const pid_t child = ::fork();
    if (child == 0) {
      // Drops supplementary groups, then gid, then uid; once root is given up the groups and gid
      // can no longer change, and exit code 2 marks a failed drop.
      if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
          ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
        ::_exit(2);
      }
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
      char c;
      // Reads until the service closes, so the client stays alive through Install and exits with 0
      // afterwards.
      while (::read(s, &c, 1) > 0) {
      }
      ::_exit(0);
    }
    return child;
  };
  auto accept = [&]() -> std::unique_ptr<platform::pipe::Conn> {
    pollfd p{ln, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return nullptr;
    return std::make_unique<platform::pipe::Conn>(::accept4(ln, nullptr, nullptr, SOCK_CLOEXEC));
  };
  auto reap = [](pid_t child) {
    int ws = 0;
    ::waitpid(child, &ws, 0);
    // -1 when the child did not exit normally.
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  };

  // The root-only download is refused...
  Write(src(), bytes_, 0600);
  pid_t child = connectAsNobody();
  auto conn = accept();
  ASSERT_TRUE(conn);
  auto r = Route()->Install(*conn, Request(Sha256Hex(bytes_)));
  // Closing the connection ends the client's read loop so reap can return.
  conn.reset();
  EXPECT_EQ(reap(child), 0);
  EXPECT_EQ(r.Code, "update_failed");
  EXPECT_EQ(r.Message, "cannot open the downloaded installer");
  EXPECT_NE(Log().find("update: open setup.exe as the client: open " + src() + ": Permission denied"),
            std::string::npos);

  // ...while the client's own download goes through, for the client's session.
  ASSERT_EQ(::chown(src().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown((src() + ".sig").c_str(), kNobody, kNobody), 0);
  ::chmod((src() + ".sig").c_str(), 0600);
  child = connectAsNobody();
  conn = accept();
  ASSERT_TRUE(conn);
  r = Route()->Install(*conn, Request(Sha256Hex(bytes_)));
  conn.reset();
  EXPECT_EQ(reap(child), 0);
  EXPECT_TRUE(r.OK) << r.Code << ": " << r.Message;
  // The logged session is the client's uid, not root's.
  EXPECT_NE(Log().find(fmt::format("update: request for 1.2.3 (450) from session {}", kNobody)), std::string::npos);
  AwaitRan();
  ::close(ln);
}

}  // namespace
}  // namespace ostrel::update
