#include "platform/iphelper/iphelper.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::iphelper {
namespace {

using namespace std::chrono_literals;

IpAddr A(std::string_view s) { return *IpAddr::Parse(s); }

using ostrel::testing::TempDir;

// Waits up to `limit` for `pred`; generous, so a loaded machine does not fail it.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

TEST(IpHelperTypes, GuidAndAddressText) {
  std::array<uint8_t, 16> b{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                            0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
  const Guid g = Guid::FromBytes(b);
  EXPECT_EQ(g.String(), "{04030201-0605-0807-090A-0B0C0D0E0F10}");
  EXPECT_EQ(*Guid::Parse(g.String()), g);
  EXPECT_FALSE(Guid::Parse("{04030201-0605-0807-090A0B0C0D0E0F10}"));

  EXPECT_EQ(A("10.0.0.1").String(), "10.0.0.1");
  EXPECT_EQ(A("fe80::1").family, Family::kIPv6);
  EXPECT_TRUE(A("::").IsUnspecified());
  EXPECT_TRUE(A("0.0.0.0").IsUnspecified());
  EXPECT_FALSE(IpAddr::Parse("10.0.0.256"));

  const Err e = Wrap(SystemErr(kErrorNotFound), "lookup");
  EXPECT_EQ(e.Text(), "lookup: Element not found.");
  EXPECT_TRUE(IsSystemErr(e, kErrorNotFound));
  EXPECT_FALSE(IsSystemErr(e, kErrorObjectAlreadyExists));
  EXPECT_FALSE(IsSystemErr(Err("other"), kErrorNotFound));
}

TEST(IpHelperTables, RowsKeepTheirRules) {
  auto ip = IpHelper::InMemory();
  const Guid guid = Guid::FromBytes({1, 2, 3});
  auto tun = ip->CreateAdapter("Ostrel", guid, /*ipv6=*/false);
  ASSERT_TRUE(tun);
  EXPECT_EQ(*ip->GuidToLuid(guid), tun->luid);
  EXPECT_EQ(*ip->IndexToLuid(tun->index), tun->luid);
  EXPECT_EQ(ip->InterfaceByAlias("Ostrel")->luid, tun->luid);
  EXPECT_TRUE(IsSystemErr(ip->CreateAdapter("Again", guid).error(), kErrorObjectAlreadyExists));
  EXPECT_TRUE(IsSystemErr(ip->GetIpInterface(tun->luid, Family::kIPv6).error(), kErrorNotFound));

  auto eth = ip->AddPhysicalInterface({.alias = "Ethernet"});
  ASSERT_TRUE(eth);
  EXPECT_NE(eth->luid, tun->luid);

  // An address is held by one interface only.
  EXPECT_TRUE(IsSystemErr(ip->AddUnicastAddress({tun->luid, A("192.168.1.10"), 24}).error(),
                          kErrorObjectAlreadyExists));
  ASSERT_TRUE(ip->AddUnicastAddress({tun->luid, A("172.19.0.1"), 30}));
  ASSERT_TRUE(ip->FlushAddresses(tun->luid, Family::kIPv4));
  EXPECT_EQ(ip->UnicastAddresses(Family::kIPv4)->size(), 1u);
  EXPECT_TRUE(IsSystemErr(ip->DeleteUnicastAddress({tun->luid, A("172.19.0.1"), 30}).error(), kErrorNotFound));

  const Route r{tun->luid, A("0.0.0.0"), 1, A("0.0.0.0"), 0};
  ASSERT_TRUE(ip->AddRoute(r));
  EXPECT_TRUE(IsSystemErr(ip->AddRoute(r).error(), kErrorObjectAlreadyExists));
  ASSERT_TRUE(ip->DeleteRoute(r));
  EXPECT_TRUE(IsSystemErr(ip->DeleteRoute(r).error(), kErrorNotFound));

  ASSERT_TRUE(ip->SetDns(tun->luid, Family::kIPv4, {{A("1.1.1.1")}, {}}));
  EXPECT_EQ(ip->GetDns(tun->luid, Family::kIPv4)->servers, std::vector<IpAddr>{A("1.1.1.1")});
  EXPECT_FALSE(ip->SetDns(tun->luid, Family::kIPv4, {{A("::1")}, {}}));

  auto adapters = ip->Adapters(Family::kIPv4);
  ASSERT_TRUE(adapters);
  ASSERT_EQ(adapters->size(), 2u);
  EXPECT_EQ((*adapters)[1].friendlyName, "Ethernet");
  EXPECT_EQ((*adapters)[1].unicast.at(0).prefixLength, 24);

  ASSERT_TRUE(ip->RemoveAdapter(tun->luid));
  EXPECT_TRUE(IsSystemErr(ip->GuidToLuid(guid).error(), kErrorNotFound));
}

// Two handles on one state file stand for the core child and the service.
TEST(IpHelperFile, SharedBetweenHandlesWithNotifications) {
  TempDir dir;
  const auto path = std::filesystem::path(dir.path()) / "sim" / "iphelper.json";
  auto service = IpHelper::OpenFile(path);
  auto core = IpHelper::OpenFile(path);

  std::atomic<int> routes = 0, ifaces = 0, addrs = 0;
  auto r1 = service->NotifyChange(ChangeKind::kRoute, [&] { routes++; });
  auto r2 = service->NotifyChange(ChangeKind::kInterface, [&] { ifaces++; });
  auto r3 = service->NotifyChange(ChangeKind::kAddress, [&] { addrs++; });
  ASSERT_TRUE(r1 && r2 && r3);

  const Guid guid = Guid::FromBytes({9, 9, 9});
  auto tun = core->CreateAdapter("Ostrel", guid);
  ASSERT_TRUE(tun);
  EXPECT_EQ(*service->GuidToLuid(guid), tun->luid);
  EXPECT_TRUE(Eventually([&] { return ifaces > 0; }));

  ASSERT_TRUE(core->AddUnicastAddress({tun->luid, A("fdfe:dcba:9876::1"), 126}));
  EXPECT_TRUE(Eventually([&] { return addrs > 0; }));
  ASSERT_TRUE(core->AddRoute({tun->luid, A("::"), 1, A("::"), 0}));
  EXPECT_TRUE(Eventually([&] { return routes > 0; }));

  auto row = *service->GetIpInterface(tun->luid, Family::kIPv6);
  row.mtu = 9000;
  ASSERT_TRUE(service->SetIpInterface(row));
  EXPECT_EQ(core->GetIpInterface(tun->luid, Family::kIPv6)->mtu, 9000u);

  service->CancelNotify(*r1);
  const int before = routes;
  ASSERT_TRUE(core->DeleteRoute({tun->luid, A("::"), 1, A("::"), 0}));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(routes, before);

  service->RefuseNotifications(true);
  EXPECT_TRUE(IsSystemErr(service->NotifyChange(ChangeKind::kRoute, [] {}).error(), kErrorNotSupported));
}

// A watcher's own reads of the shared file must not wake it again: it would
// spin a core for as long as anyone listens. Idle, it reads about ten times a
// second; a spin burns most of a second of CPU here.
TEST(IpHelperFile, IdleWatcherDoesNotSpin) {
  TempDir dir;
  auto service = IpHelper::OpenFile(std::filesystem::path(dir.path()) / "sim" / "iphelper.json");
  ASSERT_TRUE(service->CreateAdapter("Ostrel", Guid::FromBytes({7})));
  std::atomic<int> calls = 0;
  auto id = service->NotifyChange(ChangeKind::kRoute, [&] { calls++; });
  ASSERT_TRUE(id);
  auto cpu = [] {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return std::chrono::seconds(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           std::chrono::microseconds(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  };
  const auto before = cpu();
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu() - before, 300ms);
  EXPECT_EQ(calls, 0);
  service->CancelNotify(*id);
}

// The threads of this process, by id.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(task.path().filename());
  return ids;
}

// The times the threads `ids` went to sleep and woke again.
long VoluntarySwitches(const std::set<std::string>& ids) {
  long total = 0;
  for (const std::string& id : ids) {
    std::ifstream status(std::filesystem::path("/proc/self/task") / id / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// An idle watcher sleeps until the state file is replaced or it is stopped:
// a service that watches costs the machine no wake-ups while nothing changes.
TEST(IpHelperFile, IdleWatcherSleepsUntilAChangeOrItsStop) {
  TempDir dir;
  const auto path = std::filesystem::path(dir.path()) / "sim" / "iphelper.json";
  auto service = IpHelper::OpenFile(path);
  auto other = IpHelper::OpenFile(path);
  std::atomic<int> calls = 0;
  // The thread sanitizer starts a thread of its own along with the process's
  // first: it is there before the count.
  std::thread([] {}).join();
  const std::set<std::string> before = Threads();
  auto id = service->NotifyChange(ChangeKind::kInterface, [&] { calls++; });
  ASSERT_TRUE(id);
  // The watcher's thread alone: the test's own and a sanitizer's threads wake
  // as they please.
  std::set<std::string> watcher;
  std::ranges::set_difference(Threads(), before, std::inserter(watcher, watcher.end()));
  ASSERT_EQ(watcher.size(), 1u);
  std::this_thread::sleep_for(500ms);  // the watcher settles into its wait
  const long switches = VoluntarySwitches(watcher);
  std::this_thread::sleep_for(2s);
  // A watcher that looks every 100 ms would add twenty.
  EXPECT_LE(VoluntarySwitches(watcher) - switches, 2);

  // Still woken by a change made elsewhere, each time.
  for (uint8_t i = 1; i <= 3; i++) {
    ASSERT_TRUE(other->CreateAdapter("Ostrel" + std::to_string(i), Guid::FromBytes({i})));
    EXPECT_TRUE(Eventually([&] { return calls == i; })) << int(i);
  }
  service->CancelNotify(*id);
  // And stopped at once, not at the end of its wait.
  const auto t0 = std::chrono::steady_clock::now();
  service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
}  // namespace ostrel::platform::iphelper
