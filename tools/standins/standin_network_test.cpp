#include "tools/standins/standin_network.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/iphelper/iphelper.h"

namespace ostrel::standins {
namespace {

namespace ip = platform::iphelper;

TEST(StandinNetworkTest, SeedsOneWiredInterfaceWithARouteAndDns) {
  // The process id keeps concurrent test runs from sharing a root.
  const auto root = std::filesystem::temp_directory_path() / ("standins-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  SeedPhysicalNetwork(root.string());
  auto tables = ip::IpHelper::OpenFile(IpTablesUnder(root.string()));
  auto ethernet = tables->InterfaceByAlias("Ethernet");
  ASSERT_TRUE(ethernet);
  EXPECT_TRUE(ethernet->up);
  auto routes = tables->Routes(ip::Family::kIPv4);
  ASSERT_TRUE(routes);
  bool defaultRoute = false;
  // A default route is one on the Ethernet interface with prefix length 0.
  for (const auto& route : *routes) defaultRoute |= route.luid == ethernet->luid && route.prefixLength == 0;
  EXPECT_TRUE(defaultRoute);
  auto dns = tables->GetDns(ethernet->luid, ip::Family::kIPv4);
  ASSERT_TRUE(dns);
  ASSERT_EQ(dns->servers.size(), 2u);
  EXPECT_EQ(dns->servers[0].String(), "192.168.1.1");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::standins
