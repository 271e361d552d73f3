/*
 * Checks the service-manager layer against systemd from several sides: the unit text written and
 * parsed back, systemd's own verifier, the systemd-run wrapper for a program in its own scope, the
 * environment test for running under the manager, a lifecycle against a manager simulated under a
 * temporary root, and the readiness message sent to a datagram socket. Tests that set environment
 * variables unset them again so later tests start clean.
 */
#include "platform/svcmgr/svcmgr.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::svcmgr {
namespace {

ServiceConfig Ostrel(const std::string& exe) {
  ServiceConfig c;
  c.name = "ostrel";
  c.displayName = "Ostrel";
  c.description = "Keeps the Ostrel tunnel";
  c.exePath = exe;
  return c;
}

TEST(Svcmgr, UnitRoundTripKeepsOddPaths) {
  // The path holds a space, quotes, a percent sign and a dollar sign. In the unit each quote gets
  // a backslash, the percent is doubled so systemd reads no specifier, and the dollar is doubled
  // so no variable is expanded.
  const ServiceConfig c = Ostrel("/opt/my \"apps\"/100%/$HOME/OstrelService");
  const std::string text = UnitText(c);
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"apps\\\"/100%%/$$HOME/OstrelService\"\n"), std::string::npos);
  EXPECT_NE(text.find("[Unit]\nDescription=Keeps the Ostrel tunnel\n"), std::string::npos);
  // The service tells the manager when it serves, so a start that fails is seen.
  EXPECT_NE(text.find("Type=notify\nNotifyAccess=main\n"), std::string::npos);
  // Every failure restarts after 5 s, and no start limit ever refuses a start.
  EXPECT_NE(text.find("Restart=on-failure\nRestartSec=5\n"), std::string::npos);
  EXPECT_NE(text.find("StartLimitIntervalSec=0\n"), std::string::npos);
  // A zero interval turns the start limit off, so no burst count is written beside it.
  EXPECT_EQ(text.find("StartLimitBurst"), std::string::npos);
  EXPECT_NE(text.find("Environment=OSTREL_RUN_AS_SERVICE=1\n"), std::string::npos);
  // Parsing undoes the escapes and turns the restart settings back into restartDelaySec and
  // failureActionsOnNonCrash.
  auto back = ParseUnit("ostrel", text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->exePath, c.exePath);
  EXPECT_EQ(back->description, "Keeps the Ostrel tunnel");
  EXPECT_EQ(back->displayName, "Ostrel");
  EXPECT_EQ(back->restartDelaySec, 5);
  EXPECT_TRUE(back->failureActionsOnNonCrash);
  EXPECT_TRUE(back->autoStart);
}

// systemd's own check of the unit, where the tool is installed: unknown keys,
// bad values and a missing program all show up in what it prints.
TEST(Svcmgr, UnitPassesSystemdAnalyzeVerify) {
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  const ostrel::testing::TempDir tmp("ostrel-unit");
  // A stub script with a space in its name serves as the program, because the verifier reports an
  // ExecStart target that is missing or not executable.
  const std::string exe = tmp.path() + "/Ostrel Service";
  std::ofstream(exe) << "#!/bin/sh\n";
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  const std::string unit = tmp.path() + "/ostrel.service";
  std::ofstream(unit) << UnitText(Ostrel(exe));
  const std::string out = tmp.path() + "/verify.out";
  // Both output streams go to one file, and colour is off so the printed text can be compared with
  // an empty string.
  const std::string cmd = "cd '" + tmp.path() + "' && SYSTEMD_LOG_COLOR=0 /usr/bin/systemd-analyze verify '" + unit +
                          "' > '" + out + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream f(out);
  const std::string printed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << printed;
  // Warnings are printed even when the exit code is zero, so the output must also be empty.
  EXPECT_EQ(printed, "");
}

TEST(Svcmgr, InOwnScopeWrapsTheProgramInSystemdRun) {
  process::Spec spec;
  spec.path = "/opt/ostrel/ostrel";
  spec.args = {"--flag", "two words"};
  spec.env = {"DISPLAY=:1", "HOME=/home/ann"};
  spec.dir = "/opt/ostrel";
  // The identity supplies the scope's description, user and group, which become the three options
  // before the separator.
  const process::Spec as_user = InOwnScope(spec, {"Ostrel app", "ann", "1000"});
  EXPECT_TRUE(as_user.path.ends_with("/systemd-run")) << as_user.path;
  EXPECT_EQ(as_user.args, (std::vector<std::string>{"--scope", "--quiet", "--collect", "--description=Ostrel app",
                                                     "--uid=ann", "--gid=1000", "--", "/opt/ostrel/ostrel",
                                                     "--flag", "two words"}));
  // The program inherits systemd-run's environment and folder.
  EXPECT_EQ(as_user.env, spec.env);
  EXPECT_EQ(as_user.dir, spec.dir);
  // With an empty identity those three options are left out.
  const process::Spec as_caller = InOwnScope(spec, {});
  EXPECT_EQ(as_caller.args, (std::vector<std::string>{"--scope", "--quiet", "--collect", "--", "/opt/ostrel/ostrel",
                                                       "--flag", "two words"}));
}

TEST(Svcmgr, ManagedBySystemdNeedsTheUnitsMarker) {
  unsetenv(kServiceMarker);
  EXPECT_FALSE(ManagedBySystemd());
  setenv(kServiceMarker, "1", 1);
  // With the marker set, the answer also depends on /run/systemd/system, which exists only when
  // systemd booted the host.
  EXPECT_EQ(ManagedBySystemd(), ::access("/run/systemd/system", F_OK) == 0);
  unsetenv(kServiceMarker);
}

TEST(Svcmgr, SimulatedLifecycle) {
  const ostrel::testing::TempDir tmp("ostrel-svc");
  const std::string& root = tmp.path();
  // Units and state files go below the temporary root, not into the real system folders.
  auto m = Connect(root);
  ASSERT_TRUE(m);
  EXPECT_TRUE((*m)->Open("ostrel").error().Is(ErrServiceNotFound()));
  ServiceConfig c;
  c.name = "ostrel";
  c.exePath = "/usr/bin/OstrelService";
  auto svc = (*m)->Create(c);
  ASSERT_TRUE(svc);
  EXPECT_TRUE(std::filesystem::exists(root + "/etc/systemd/system/ostrel.service"));
  EXPECT_EQ(*(*svc)->Query(), State::Stopped);
  ASSERT_TRUE((*svc)->Start());
  EXPECT_EQ(*(*svc)->Query(), State::Running);
  ASSERT_TRUE((*svc)->Stop());
  EXPECT_EQ(*(*svc)->Query(), State::Stopped);
  // Waiting for an automatic restart after a failed run is not starting.
  const std::string state = root + "/run/ostrel/sim/systemd/ostrel.service.state";
  // Query reads the simulation's state file, so writing it steers the state: a pending start maps
  // to StartPending.
  std::ofstream(state) << "activating start\n";
  EXPECT_EQ(*(*svc)->Query(), State::StartPending);
  std::ofstream(state) << "activating auto-restart\n";
  EXPECT_EQ(*(*svc)->Query(), State::Stopped);
  ASSERT_TRUE((*svc)->Delete());
  EXPECT_FALSE((*m)->Open("ostrel"));
}

TEST(Svcmgr, NotifySendsTheStateToTheManagersSocket) {
  const ostrel::testing::TempDir dir("ostrel-notify");
  const std::string path = dir.path() + "/notify";
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  // sun_path needs room for the path and its closing NUL, so the length must be strictly less.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  unsetenv("NOTIFY_SOCKET");
  EXPECT_TRUE(Notify("READY=1"));  // not under a manager: nothing to tell
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  EXPECT_TRUE(Notify("READY=1"));
  char buf[64];
  // MSG_DONTWAIT keeps the test from hanging if nothing was sent, and a failed receive compares as
  // an empty string.
  const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "READY=1");
  setenv("NOTIFY_SOCKET", "relative", 1);
  // A value that is not an absolute path makes Notify fail instead of sending.
  EXPECT_FALSE(Notify("READY=1"));
  unsetenv("NOTIFY_SOCKET");
  close(fd);
}

}  // namespace
}  // namespace ostrel::platform::svcmgr
