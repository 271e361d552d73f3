/*
 * Checks ShareLink::parse on three fronts. It must pick out the URI parts with their defaults,
 * read the query as a form query, and fail with the URI parser's own message, never the link's
 * credential. Each table row names the link it tests.
 */
#include "ui/records/share_link.h"

#include <gtest/gtest.h>

#include "ui/foundation/format_exception.h"

namespace ostrel::ui {
namespace {

TEST(ShareLinkTest, PartsOfTheUri) {
  struct Case {
    const char* link;
    const char* scheme;
    const char* userInfo;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"vless://id@h", "vless", "id", "h", 443},
      {"  VLESS://id@Host.Example:8443#name \n", "vless", "id", "host.example", 8443},
      {"vless://id@h:", "vless", "id", "h", 443},
      {"vless://id@h:0", "vless", "id", "h", 0},
      {"vless://i%20d@[2001:db8::1]:5", "vless", "i%20d", "2001:db8::1", 5},
      {"vless://@h", "vless", "", "h", 443},
      {"vless://id@", "vless", "id", "", 443},
      {"vless:id@h", "vless", "", "", 443},
      {"https://x.example/p", "https", "", "x.example", 443},
      {" \n", "", "", "", 443},
      {"id@h", "", "", "", 443},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const ShareLink link = ShareLink::parse(c.link);
    EXPECT_EQ(link.scheme, c.scheme);
    EXPECT_EQ(link.userInfo, c.userInfo);
    EXPECT_EQ(link.host, c.host);
    EXPECT_EQ(link.port, c.port);
  }
}

TEST(ShareLinkTest, QueryIsReadAsAFormQuery) {
  // Repeated "a" keeps its last value. "+" decodes to a blank and %2B to a plus. "c" without "="
  // maps to "". The empty part and the empty-key part "=v" are dropped, "%zz" stays literal, and
  // "#g=1" is fragment, not query; six keys remain.
  const ShareLink link = ShareLink::parse("vless://id@h?a=1&a=2&b=x+y%2Bz&c&d=&=v&&e=%E2%9C%93&f=%zz#g=1");
  EXPECT_EQ(link.query.size(), 6);
  EXPECT_EQ(link.query.value("a"), "2");
  EXPECT_EQ(link.query.value("b"), "x y+z");
  EXPECT_TRUE(link.query.contains("c"));
  EXPECT_EQ(link.query.value("c"), "");
  EXPECT_TRUE(link.query.contains("d"));
  EXPECT_EQ(link.query.value("e"), QString::fromUtf8("\u2713"));
  EXPECT_EQ(link.query.value("f"), "%zz");
  EXPECT_FALSE(link.query.contains("g"));

  // The first present key wins, also with an empty value.
  EXPECT_EQ(link.param({"x", "d", "a"}, "default"), "");
  EXPECT_EQ(link.param({"x", "a"}, "default"), "2");
  EXPECT_EQ(link.param({"x", "y"}, "default"), "default");
  EXPECT_EQ(link.param({"x"}), std::nullopt);
}

TEST(ShareLinkTest, MalformedUriFailsWithTheParsersMessageOnly) {
  // A port that is not a number, a port out of range, and a blank in the host each throw. The
  // message must not echo the user info.
  for (const char* bad : {"vless://secret-id@h:x?pbk=K", "vless://secret-id@h:99999", "vless://secret-id@exa mple"}) {
    SCOPED_TRACE(bad);
    try {
      ShareLink::parse(bad);
      ADD_FAILURE() << "parsed";
    } catch (const FormatException& e) {
      EXPECT_FALSE(e.message().isEmpty());
      EXPECT_FALSE(e.message().contains("secret-id")) << e.message().toStdString();
    }
  }
  try {
    ShareLink::parse("vless://id@h:x");
  } catch (const FormatException& e) {
    // Only the parser's first clause is kept, without the text that would quote the source.
    EXPECT_EQ(e.message(), "Invalid port or port number out of range");
  }
}

}  // namespace
}  // namespace ostrel::ui
