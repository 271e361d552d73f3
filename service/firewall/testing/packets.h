// Packets as the filter engine classifies them, for tests of what the kill
// switch lets through: another program of another user by default, or the
// service's own executable under the service's identity.
#pragma once

#include <unistd.h>

#include <string_view>

#include <gtest/gtest.h>

#include "platform/wfp/engine.h"
#include "service/firewall/bindings.h"

namespace ostrel::firewall::packets {

class Packets {
 public:
  explicit Packets(platform::wfp::Engine& engine) {
    auto blob = getCurrentProcessAppID(engine);
    EXPECT_TRUE(blob);
    if (blob) {
      service_app_ = **blob;
      fwpmFreeMemory0(engine, &*blob);
    }
    auto token = platform::wfp::CurrentProcessToken();
    EXPECT_TRUE(token);
    if (token) service_user_ = *token;
    other_user_ = platform::wfp::Token{platform::wfp::UnixUserSid(static_cast<uint32_t>(geteuid()) + 1), {}};
    other_app_.data = {'b', 0, 'r', 0, 0, 0};
  }

  // Another program's packet; the local address is a LAN or link-local one.
  platform::wfp::Packet Make(platform::wfp::Layer layer, uint8_t protocol, const netaddr::Addr& remote,
                             uint16_t port, uint64_t luid) const {
    platform::wfp::Packet p;
    p.layer = layer;
    p.protocol = protocol;
    p.remoteAddress = remote;
    p.localAddress = *netaddr::ParseAddr(platform::wfp::IsV6Layer(layer) ? "fe80::1" : "192.168.1.10");
    p.localPort = 50000;
    p.remotePort = port;
    p.interfaceLuid = luid;
    p.appId = other_app_;
    p.user = other_user_;
    return p;
  }
  // The same sent by the service's executable: under its identity, or not.
  platform::wfp::Packet Service(platform::wfp::Packet p) const {
    p.appId = service_app_;
    p.user = service_user_;
    return p;
  }
  platform::wfp::Packet ServiceProgramOtherUser(platform::wfp::Packet p) const {
    p.appId = service_app_;
    return p;
  }

 private:
  platform::wfp::ByteBlob service_app_, other_app_;
  platform::wfp::Token service_user_, other_user_;
};

}  // namespace ostrel::firewall::packets
