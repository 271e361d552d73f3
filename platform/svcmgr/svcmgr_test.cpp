#include "platform/svcmgr/svcmgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace ostrel::platform::svcmgr {
namespace {

TEST(Svcmgr, UnitRoundTripKeepsOddPaths) {
  ServiceConfig c;
  c.name = "ostrel";
  c.displayName = "Ostrel";
  c.description = "Keeps the Ostrel tunnel";
  c.exePath = "/opt/my \"apps\"/100%/OstrelService";
  const std::string text = UnitText(c);
  EXPECT_NE(text.find("ExecStart=\"/opt/my \\\"apps\\\"/100%%/OstrelService\"\n"), std::string::npos);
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
  char tmpl[] = "/tmp/ostrel-svc-XXXXXX";
  const std::string root = mkdtemp(tmpl);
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
  ASSERT_TRUE((*svc)->Delete());
  EXPECT_FALSE((*m)->Open("ostrel"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::platform::svcmgr
