/*
 * Checks that addresses and prefixes parse and print as the tables expect. It covers canonical
 * text and family for good input, refusal of malformed input, the mapped and class predicates, and
 * prefix masking, containment and exact error texts.
 */
#include "common/netaddr.h"

#include <gtest/gtest.h>

namespace ostrel::netaddr {
namespace {

TEST(NetAddr, ParsesAndPrintsCanonically) {
  struct Case {
    const char* in;
    const char* out;
    int family;
  };
  // Each row gives an input, its expected String() and its family. In 2001:db8:0:0:1:0:0:1 two
  // zero runs tie and the first becomes "::". A lone zero group stays written out. Upper case
  // folds. A dotted quad prints dotted only after ::ffff:.
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4", 4},
      {"0.0.0.0", "0.0.0.0", 4},
      {"::", "::", 6},
      {"::1", "::1", 6},
      {"1::", "1::", 6},
      {"FE80::1%eth0", "fe80::1%eth0", 6},
      {"2001:0db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", 6},
      {"2001:db8:0:0:0:0:2:1", "2001:db8::2:1", 6},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", 6},
      {"::ffff:8.8.8.8", "::ffff:8.8.8.8", 6},
      {"::ffff:0808:0808", "::ffff:8.8.8.8", 6},
      {"64:ff9b::1.2.3.4", "64:ff9b::102:304", 6},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304", 6},
  };
  for (const auto& c : cases) {
    auto a = ParseAddr(c.in);
    ASSERT_TRUE(a) << c.in << ": " << a.error().Text();
    EXPECT_EQ(a->String(), c.out) << c.in;
    EXPECT_EQ(a->Is4() ? 4 : 6, c.family) << c.in;
  }
}

TEST(NetAddr, RefusesMalformed) {
  // The bad inputs cover: short and long dotted forms, a leading zero, an octet over 255, a zone
  // on IPv4 or with no text, stray colons, two "::", a group over four digits, too many or too few
  // groups, and surrounding space or brackets.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "01.2.3.4", "256.1.1.1", "1..2.3", "1.2.3.4%eth0", "%eth0",
                          "fe80::1%", ":1", "1:", "1:::2", "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9",
                          "1:2:3:4:5:6:7::8", "1:2:3:4:5:6:7", "::1.2.3", "1:2:3:4:5:6:7:1.2.3.4", "localhost",
                          " 1.2.3.4", "[::1]"}) {
    EXPECT_FALSE(ParseAddr(bad)) << bad;
  }
  EXPECT_EQ(ParseAddr("localhost").error().Text(), "unable to parse IP");
}

TEST(NetAddr, MappedUnspecifiedAndClasses) {
  auto mapped = *ParseAddr("::ffff:8.8.8.8");
  EXPECT_TRUE(mapped.Is4In6());
  EXPECT_EQ(mapped.Unmap(), *ParseAddr("8.8.8.8"));
  // Unmap gives the plain address, but the mapped and plain forms stay unequal, since equality
  // compares family, bytes and zone.
  EXPECT_NE(mapped, *ParseAddr("8.8.8.8"));
  EXPECT_TRUE(ParseAddr("0.0.0.0")->IsUnspecified());
  EXPECT_TRUE(ParseAddr("::")->IsUnspecified());
  EXPECT_FALSE(ParseAddr("::ffff:0.0.0.0")->IsUnspecified());
  EXPECT_TRUE(ParseAddr("127.9.9.9")->IsLoopback());
  EXPECT_TRUE(ParseAddr("::1")->IsLoopback());
  EXPECT_TRUE(ParseAddr("fe80::1")->IsLinkLocalUnicast());
  EXPECT_TRUE(ParseAddr("169.254.0.1")->IsLinkLocalUnicast());
  EXPECT_TRUE(ParseAddr("172.31.0.1")->IsPrivate());
  EXPECT_FALSE(ParseAddr("172.32.0.1")->IsPrivate());
  EXPECT_TRUE(ParseAddr("fd00::1")->IsPrivate());
  EXPECT_TRUE(ParseAddr("224.0.0.1")->IsMulticast());
  EXPECT_TRUE(ParseAddr("ff02::1")->IsMulticast());
  EXPECT_LT(*ParseAddr("9.9.9.9"), *ParseAddr("::1"));
}

TEST(NetAddr, Prefixes) {
  auto p = ParsePrefix("10.1.2.3/8");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->String(), "10.1.2.3/8");
  // The prefix keeps the address as written; only Masked() clears the host bits.
  EXPECT_EQ(p->Masked().String(), "10.0.0.0/8");
  EXPECT_EQ(p->Masked(), *ParsePrefix("10.0.0.0/8"));
  EXPECT_TRUE(p->Contains(*ParseAddr("10.200.0.1")));
  EXPECT_FALSE(p->Contains(*ParseAddr("11.0.0.1")));
  // A mapped address is IPv6, so it lies outside an IPv4 prefix even when its unmapped form is
  // inside.
  EXPECT_FALSE(p->Contains(*ParseAddr("::ffff:10.0.0.1")));
  EXPECT_EQ(ParsePrefix("fd00::1/64")->Masked().String(), "fd00::/64");
  // With /1 only the top bit survives, so 8000::1 becomes 8000::.
  EXPECT_EQ(ParsePrefix("8000::1/1")->Masked().String(), "8000::/1");
  EXPECT_EQ(ParsePrefix("172.19.0.1/30")->Masked().String(), "172.19.0.0/30");
  EXPECT_EQ(ParsePrefix("::/0")->Bits(), 0);
  EXPECT_EQ(ParsePrefix("1.2.3.4/32")->Bits(), 32);
  EXPECT_TRUE(ParsePrefix("::ffff:1.2.3.4/128")->Address().Is6());

  EXPECT_EQ(ParsePrefix("1.2.3.4").error().Text(), "no '/'");
  EXPECT_EQ(ParsePrefix("1.2.3.0/33").error().Text(), "prefix length out of range");
  // A zone after the slash is read as part of the bits, so it fails as bad bits, not as a zone.
  EXPECT_EQ(ParsePrefix("fe80::/64%x").error().Text(), "bad bits after slash: \"64%x\"");
  EXPECT_EQ(ParsePrefix("fe80::%x/64").error().Text(), "IPv6 zones cannot be present in a prefix");
  // These are refused: empty bits, a leading zero, a sign, a length above the family width, a bad
  // or empty address, and a second slash.
  for (const char* bad : {"1.2.3.4/", "1.2.3.4/08", "1.2.3.4/+8", "1.2.3.4/-1", "::/129", "x/8", "/8", "1.2.3.4/8/8"}) {
    EXPECT_FALSE(ParsePrefix(bad)) << bad;
  }
}

}  // namespace
}  // namespace ostrel::netaddr
