#include "platform/svcmgr/svcmgr.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::svcmgr {
namespace {

TEST(Svcmgr, UnitRoundTripKeepsOddPaths) {
  ServiceConfig c;
  c.name = "ostrel";
  c.displayName = "Ostrel";
  c.description = "Keeps the Ostrel tunnel";
  c.exePath = "/opt/my \"apps\"/100%/$HOME/OstrelService";
  const std::string text = UnitText(c);
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"apps\\\"/100%%/$$HOME/OstrelService\"\n"), std::string::npos);
  // The service tells the manager when it serves, so a start that fails is seen.
  EXPECT_NE(text.find("Type=notify\nNotifyAccess=main\n"), std::string::npos);
  EXPECT_NE(text.find("Restart=on-failure\nRestartSec=5\n"), std::string::npos);
  EXPECT_NE(text.find("Environment=OSTREL_RUN_AS_SERVICE=1\n"), std::string::npos);
  auto back = ParseUnit("ostrel", text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->exePath, c.exePath);
  EXPECT_EQ(back->restartCount, 3);
  EXPECT_EQ(back->resetSec, 86400);
  EXPECT_TRUE(back->autoStart);
}

TEST(Svcmgr, SimulatedLifecycle) {
  const ostrel::testing::TempDir tmp("ostrel-svc");
  const std::string& root = tmp.path();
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
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  unsetenv("NOTIFY_SOCKET");
  EXPECT_TRUE(Notify("READY=1"));  // not under a manager: nothing to tell
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  EXPECT_TRUE(Notify("READY=1"));
  char buf[64];
  const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "READY=1");
  setenv("NOTIFY_SOCKET", "relative", 1);
  EXPECT_FALSE(Notify("READY=1"));
  unsetenv("NOTIFY_SOCKET");
  close(fd);
}

}  // namespace
}  // namespace ostrel::platform::svcmgr
