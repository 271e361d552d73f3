/*
 * Checks Scrub against a table of named cases and IsErrorLine against its level tags. Each
 * ScrubCase gives a kept host, an input and the exact expected output, and the parameterized suite
 * runs Scrub once per case, naming each test after its case. The cases cover every pattern, the
 * kept-host rules, the exceptions for times of day, source positions, source hosts and data files,
 * byte sanitizing, trimming and the 400-byte cut. A last test runs Scrub over megabyte lines.
 */
#include "service/logscrub/logscrub.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace ostrel::logscrub {
namespace {

using std::string_literals::operator""s;

// The name becomes the test's name through the suite's name generator, so it must be unique and
// hold only letters, digits and underscores, as gtest requires of parameter names.
struct ScrubCase {
  const char* name;
  std::string keep;
  std::string in;
  std::string want;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ScrubCase& c, std::ostream* os) { *os << c.name; }

class ScrubTable : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubTable, Scrubs) {
  const ScrubCase& c = GetParam();
  EXPECT_EQ(Scrub(c.in, c.keep), c.want);
}

// Also serves as the kept host in one case, which shows a UUID becomes <id> whatever is kept.
const std::string kUuid = "123e4567-e89b-12d3-a456-426614174000";

// Two cut cases traced. In CutKeepsCharacters the byte at offset 400 is the second byte of é, so
// CutPoint steps back to 399 and drops é whole. In CutAfterReplacements the input is 370 + 17 + 20
// = 407 bytes, but once the address becomes <ip> it is 370 + 10 + 20 = 400, which is not over the
// limit, so nothing is cut. FourGroupsAreAnAddress has three colons, which LooksLikeTime rejects,
// while 10:20:30 has two and stays.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ScrubTable,
    ::testing::Values(
        ScrubCase{"Url", "", "dial https://api.example.com/v1/x?token=1 failed", "dial <url> failed"},
        ScrubCase{"UrlOfKeptHost", "node.example.net", "GET https://node.example.net:443/path ok",
                  "GET https://node.example.net:443/path ok"},
        ScrubCase{"UrlUnderKeptHost", "example.net", "GET wss://user@cdn.EXAMPLE.net/ws", "GET wss://user@cdn.EXAMPLE.net/ws"},
        ScrubCase{"UrlNamingKeptHostElsewhere", "node.example.net", "GET https://evil.org/?h=node.example.net",
                  "GET <url>"},
        ScrubCase{"KeptHostAsUserPart", "node.example.net", "GET https://node.example.net@evil.org/",
                  "GET <url>"},
        ScrubCase{"Uuid", "", "user " + kUuid + " rejected", "user <id> rejected"},
        ScrubCase{"UuidEvenWhenKept", kUuid, "user " + kUuid, "user <id>"},
        ScrubCase{"UuidInsideKeptHost", "a456", "id " + kUuid, "id <id>"},
        ScrubCase{"Ipv4WithPort", "", "dial tcp 203.0.113.5:443: i/o timeout", "dial tcp <ip>: i/o timeout"},
        ScrubCase{"Ipv6BracketsAndPort", "", "dial tcp [2001:db8::1]:443: refused", "dial tcp <ip>: refused"},
        ScrubCase{"Ipv6Zone", "", "from fe80::1%eth0 up", "from <ip> up"},
        ScrubCase{"Ipv6Forms", "", "a 2001:db8:0:0:0:0:0:1 b 2001:db8:: c 1:2:3::4 d [::1]:53 e 2a01:4f8:c17:1234::1",
                  "a <ip> b <ip> c <ip> d <ip> e <ip>"},
        ScrubCase{"TimeOfDayStays", "", "2024/01/02 10:20:30 started", "2024/01/02 10:20:30 started"},
        ScrubCase{"FourGroupsAreAnAddress", "", "at 10:20:30:40", "at <ip>"},
        ScrubCase{"SourcePositionStays", "", "panic in app/proxy/outbound.go:123 +0x1f",
                  "panic in app/proxy/outbound.go:123 +0x1f"},
        ScrubCase{"SourceHostStays", "", "github.com/foo/core/main.go:12", "github.com/foo/core/main.go:12"},
        ScrubCase{"DataFileStays", "", "loading geoip.dat and config.json", "loading geoip.dat and config.json"},
        ScrubCase{"HostWithPort", "", "lookup example.com:443 failed", "lookup <host> failed"},
        ScrubCase{"KeptHostWithPort", "node.example.net", "to node.example.net:443", "to node.example.net:443"},
        ScrubCase{"NameUnderKeptHost", "example.net", "to cdn.example.net", "to cdn.example.net"},
        ScrubCase{"LookalikeOfKeptHost", "node.example.net", "to evilnode.example.net and node.example.net.evil.org",
                  "to <host> and <host>"},
        ScrubCase{"KeptIpv4", "203.0.113.5", "dial 203.0.113.5:443 and 203.0.113.50:443",
                  "dial 203.0.113.5:443 and <ip>"},
        ScrubCase{"KeptIpv6WrittenOtherwise", "[2001:DB8:0::1]", "[2001:db8::1]:443 [2001:db8::10]:443",
                  "[2001:db8::1]:443 <ip>"},
        // A one- or two-character host keeps nothing that merely contains it.
        ScrubCase{"ShortKeptDigit", "1", "dial 10.1.1.1:443 via http://1.2.3.4/x to a1.example.com",
                  "dial <ip> via <url> to <host>"},
        ScrubCase{"ShortKeptLetter", "a", "connect a.example.org and https://a.b.com/ and [::a]:53",
                  "connect <host> and <url> and <ip>"},
        ScrubCase{"NulAndEscape", "", "a\0b\x1b[31mc\td\r\ne"s, "a b [31mc\td  e"},
        ScrubCase{"InvalidUtf8", "", "a\xff\xfe\xfd" "b\xc3", "a?b?"},
        ScrubCase{"SurrogatesAndOverlongsAreInvalid", "", "a\xed\xa0\x80" "b\xc0\xaf" "c", "a?b?c"},
        ScrubCase{"Trimmed", "", " \t x \xc2\xa0", "x"},
        ScrubCase{"CutAt400", "", std::string(500, 'x'), std::string(400, 'x') + "\u2026"},
        ScrubCase{"CutKeepsCharacters", "", std::string(399, 'x') + "\u00e9" + std::string(50, 'y'),
                  std::string(399, 'x') + "\u2026"},
        ScrubCase{"CutKeepsThreeByteCharacter", "", std::string(398, 'x') + "\u20ac" + std::string(50, 'y'),
                  std::string(398, 'x') + "\u2026"},
        ScrubCase{"CutAfterReplacements", "", std::string(370, 'x') + " 203.0.113.5 tail" + std::string(20, 'z'),
                  std::string(370, 'x') + " <ip> tail" + std::string(20, 'z')}),
    [](const ::testing::TestParamInfo<ScrubCase>& i) { return std::string(i.param.name); });

// Only the first level tag found is captured, so a later [Error] is ignored. A lowercase tag does
// not match the pattern, so that line falls to the untagged rule, where any non-space text counts
// as an error.
TEST(IsErrorLine, Levels) {
  EXPECT_FALSE(IsErrorLine("2024/01/02 10:20:30 [Warning] transport closed"));
  EXPECT_FALSE(IsErrorLine("[Info] started"));
  EXPECT_FALSE(IsErrorLine("[Debug] x"));
  EXPECT_FALSE(IsErrorLine("[Info] a [Error] b"));  // the leftmost tag decides
  EXPECT_TRUE(IsErrorLine("2024/01/02 10:20:30 [Error] dial failed"));
  EXPECT_TRUE(IsErrorLine("panic: runtime error: index out of range"));
  EXPECT_TRUE(IsErrorLine("[error] tags are case-sensitive"));
  EXPECT_FALSE(IsErrorLine("   \t "));
  EXPECT_FALSE(IsErrorLine(""));
}

// The repeated "a1." line is one host match. The pattern's last label takes no dot after it, so
// the match ends before the final dot and leaves "<host>.". The line of letters holds no dot, so
// it is only cut.
TEST(Scrub, MegabyteLinesFinish) {
  const std::string no_spaces(1 << 20, 'a');
  EXPECT_EQ(Scrub(no_spaces, "x"), std::string(400, 'a') + "\u2026");
  std::string dotted;
  while (dotted.size() < (1 << 20)) dotted += "a1.";
  EXPECT_EQ(Scrub(dotted, ""), "<host>.");
}

}  // namespace
}  // namespace ostrel::logscrub
