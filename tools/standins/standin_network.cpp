/*
 * Writes the simulated physical network into the iphelper model file under a root. It adds one
 * physical interface under kPhysicalAlias, then sets that interface's IPv4 DNS servers from
 * kDnsServers in listed order; any model error is thrown as std::runtime_error.
 * DescribePhysicalNetwork returns fixed text and reads nothing from the tables.
 */
#include "tools/standins/standin_network.h"

#include <stdexcept>

#include "platform/iphelper/iphelper.h"

namespace ostrel::standins {
namespace {

constexpr const char* kDnsServers[] = {"192.168.1.1", "9.9.9.9"};

}  // namespace

std::string IpTablesUnder(const std::string& root) { return root + "/run/ostrel/sim/iphelper.json"; }

void SeedPhysicalNetwork(const std::string& root) {
  namespace ip = platform::iphelper;
  auto tables = ip::IpHelper::OpenFile(IpTablesUnder(root));
  ip::PhysicalSpec spec;
  spec.alias = kPhysicalAlias;
  auto added = tables->AddPhysicalInterface(spec);
  // The DNS settings are keyed by the luid the model gave the new interface, so the interface must
  // be added first.
  if (!added) throw std::runtime_error("seed network: " + added.error().Text());
  ip::DnsSettings dns;
  // Each server is parsed before any DNS is set, so an unparsable entry leaves the interface
  // without DNS.
  for (const char* server : kDnsServers) {
    auto address = ip::IpAddr::Parse(server);
    if (!address) throw std::runtime_error("seed network: " + address.error().Text());
    dns.servers.push_back(*address);
  }
  if (auto set = tables->SetDns(added->luid, ip::Family::kIPv4, dns); !set) {
    throw std::runtime_error("seed network: " + set.error().Text());
  }
}

std::string DescribePhysicalNetwork() {
  return "a simulated wired network \"Ethernet\" (address 192.168.1.10/24, router 192.168.1.1, "
         "DNS 192.168.1.1 and 9.9.9.9)";
}

}  // namespace ostrel::standins
