/*
 * Table-driven tests of IPAddressMath. One table checks parsing, canonical text, non-public ranges
 * and byte counts for each input together. A second table checks prefix membership. Single
 * expectations cover embedded IPv4, /64 comparison, rejected characters and bit matching.
 */
#include "ui/checkup/ip_address_math.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(IPAddressMathTest, ParsesAndWritesCanonicalForms) {
  // Each row gives every classifier's expected answer for one input. An input of neither family
  // must also come back as itself, zone removed, as its canonical text.
  const struct {
    const char* text;
    bool v4;
    bool v6;
    const char* canonical;
    bool nonPublic;
  } cases[] = {
      {"fe80::1%eth0", false, true, "fe80::1", true},
      {"2001:db8:0:0:1:0:0:1", false, true, "2001:db8::1:0:0:1", false},
      {"0:0:0:0:0:0:0:0", false, true, "::", true},
      {"2001:db8:0:1:1:1:1:1", false, true, "2001:db8:0:1:1:1:1:1", false},
      {"::ffff:10.0.0.1", false, true, "::ffff:a00:1", false},
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", false, true, "2001:db8::1", false},
      {"::1", false, true, "::1", true},
      {"fd12::5", false, true, "fd12::5", true},
      {"ff02::1", false, true, "ff02::1", true},
      {"2606:4700::1111", false, true, "2606:4700::1111", false},
      {"1:0:0:2:0:0:0:3", false, true, "1:0:0:2::3", false},
      {"10.0.0.5", true, false, "10.0.0.5", true},
      {"100.64.1.1", true, false, "100.64.1.1", true},
      {"100.128.0.1", true, false, "100.128.0.1", false},
      {"172.31.255.255", true, false, "172.31.255.255", true},
      {"172.32.0.1", true, false, "172.32.0.1", false},
      {"198.19.0.1", true, false, "198.19.0.1", true},
      {"224.0.0.1", true, false, "224.0.0.1", true},
      {"255.255.255.255", true, false, "255.255.255.255", true},
      {"203.0.113.7", true, false, "203.0.113.7", false},
      {"010.1.1.1", true, false, "10.1.1.1", true},
      {"256.1.1.1", false, false, "256.1.1.1", false},
      {"1.2.3", false, false, "1.2.3", false},
      {"1.2.3.4.5", false, false, "1.2.3.4.5", false},
      {"not an address", false, false, "not an address", false},
      {"1::2::3", false, false, "1::2::3", false},
      {"", false, false, "", false},
  };
  // SCOPED_TRACE names the input in any failure of the checks below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IPAddressMath::isIPv4(c.text), c.v4);
    EXPECT_EQ(IPAddressMath::isIPv6(c.text), c.v6);
    EXPECT_EQ(IPAddressMath::canonical(c.text), c.canonical);
    EXPECT_EQ(IPAddressMath::isNonPublic(c.text), c.nonPublic);
    const auto bytes = IPAddressMath::bytes(c.text);
    // No bytes count as size 0. IPv4 must give 4 bytes and IPv6 16, tying bytes() to the two
    // family tests.
    EXPECT_EQ(bytes.has_value() ? bytes->size() : 0, c.v4 ? 4 : c.v6 ? 16 : 0);
  }
}

// A malformed prefix, a family mismatch or an out-of-range length must all give false, the same
// answer as an address outside the prefix.
TEST(IPAddressMathTest, PrefixesAndEmbeddedAddresses) {
  const struct {
    const char* address;
    const char* prefix;
    bool inside;
  } prefixes[] = {
      {"10.1.2.3", "10.0.0.0/8", true},
      {"10.1.2.3", "10.0.0.0/33", false},
      {"10.1.2.3", "10.0.0.0/x", false},
      {"10.1.2.3", "10.0.0.0/-1", false},
      {"10.1.2.3", "10.0.0.0", false},
      {"2001:db8::1", "10.0.0.0/8", false},
      {"10.1.2.3", "10.1.2.3/32", true},
      {"10.1.2.4", "10.1.2.3/32", false},
      {"1.2.3.4", "0.0.0.0/0", true},
      {"100.127.255.255", "100.64.0.0/10", true},
      {"100.128.0.0", "100.64.0.0/10", false},
      {"2001:db8::1", "2001:db8::/32", true},
      {"2001:db9::1", "2001:db8::/32", false},
      {"2001:db8::1", "2001:db8::/129", false},
  };
  for (const auto& p : prefixes) {
    SCOPED_TRACE(std::string(p.address) + " in " + p.prefix);
    EXPECT_EQ(IPAddressMath::contains(p.address, p.prefix), p.inside);
  }

  // A mapped address and a translated one both give their last four bytes; cb00:7107 is
  // 203.0.113.7. IPv4 text gives none.
  EXPECT_EQ(IPAddressMath::embeddedIPv4("::ffff:10.0.0.1"), QString("10.0.0.1"));
  EXPECT_EQ(IPAddressMath::embeddedIPv4("64:ff9b::cb00:7107"), QString("203.0.113.7"));
  EXPECT_EQ(IPAddressMath::embeddedIPv4("10.0.0.1"), std::nullopt);

  // The first pair shares the groups 2001:db8:1:2. The second pair differs in group 4 (2 against
  // 3). IPv4 text is rejected outright.
  EXPECT_TRUE(IPAddressMath::sameIPv6Prefix64("2001:db8:1:2::5", "2001:db8:1:2:ffff::1"));
  EXPECT_FALSE(IPAddressMath::sameIPv6Prefix64("2001:db8:1:2::5", "2001:db8:1:3::5"));
  EXPECT_FALSE(IPAddressMath::sameIPv6Prefix64("10.0.0.1", "10.0.0.1"));

  // Text after a NUL is not ignored.
  EXPECT_FALSE(IPAddressMath::isIPv6(QString("::1") + QChar(0) + "junk"));
  // A digit outside ASCII must fail rather than be read as a hex digit.
  EXPECT_FALSE(IPAddressMath::isIPv6(QString::fromUtf8("::\u0661")));

  // a and b first differ at bit 10, since the second byte is 0x80 against 0xc0. So 9 bits match
  // and 10 don't. Strings of different lengths fail at any bit count.
  const QByteArray a("\xff\x80", 2), b("\xff\xc0", 2);
  EXPECT_TRUE(IPAddressMath::matches(a, b, 9));
  EXPECT_FALSE(IPAddressMath::matches(a, b, 10));
  EXPECT_FALSE(IPAddressMath::matches(a, QByteArray("\xff", 1), 8));
}

}  // namespace
}  // namespace ostrel::ui
