/*
 * Pins the exact bytes that buildRequest writes and the codes it refuses with, and checks that
 * origins compare by scheme, host and port once default ports are filled in.
 */
#include "ui/tools/raw_http_request.h"

#include <gtest/gtest.h>

#include "ui/tools/tools_errors.h"

namespace ostrel::ui::tools {
namespace {

// Returns the refusal code, or "(built)" when the bytes were produced, so a wrong case shows up as
// readable text.
QString failureOf(const QString& url, const RequestHeaders& headers) {
  try {
    buildRequest(QUrl(url), headers);
  } catch (const RawProbeFailure& failure) {
    return failure.code();
  }
  return QStringLiteral("(built)");
}

TEST(BuildRequestTest, WritesTheExactBytes) {
  struct Case {
    const char* url;
    RequestHeaders headers;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"http://example.com/a?b=1", {}, "GET /a?b=1 HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"http://example.com:8080/a", {}, "GET /a HTTP/1.1\r\nHost: example.com:8080\r\n\r\n"},
      {"https://example.com:443/", {}, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"https://example.com:80/", {}, "GET / HTTP/1.1\r\nHost: example.com:80\r\n\r\n"},
      {"http://example.com:443/", {}, "GET / HTTP/1.1\r\nHost: example.com:443\r\n\r\n"},
      {"http://[2001:db8::1]/", {}, "GET / HTTP/1.1\r\nHost: [2001:db8::1]\r\n\r\n"},
      {"http://[2001:db8::1]:81/x", {}, "GET /x HTTP/1.1\r\nHost: [2001:db8::1]:81\r\n\r\n"},
      {"http://example.com", {}, "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"http://example.com?q", {}, "GET /?q HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"http://example.com/a%20b?x=%C3%A9", {}, "GET /a%20b?x=%C3%A9 HTTP/1.1\r\nHost: example.com\r\n\r\n"},
      {"http://example.com/", {{"HOST", "other"}}, "GET / HTTP/1.1\r\nHOST: other\r\n\r\n"},
      {"http://example.com/",
       {{"Accept", "*/*"}, {"X-Tok!#$%&'*+-.^_`|~9", "caf\u00e9"}},
       "GET / HTTP/1.1\r\nAccept: */*\r\nX-Tok!#$%&'*+-.^_`|~9: caf\xe9\r\nHost: example.com\r\n\r\n"},
      {"http://example.com/", {{"Z", ""}, {"A", "2"}}, "GET / HTTP/1.1\r\nZ: \r\nA: 2\r\nHost: example.com\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buildRequest(QUrl(QString::fromUtf8(c.url)), c.headers), c.bytes) << c.url;
  }
}

TEST(BuildRequestTest, RefusesWhatCannotBeSent) {
  struct Case {
    const char* url;
    RequestHeaders headers;
    const char* code;
  };
  const Case cases[] = {
      {"ftp://example.com/", {}, "scheme"},
      {"example.com/", {}, "scheme"},
      {"http://example.com/", {{"Bad Name", "v"}}, "request"},
      {"http://example.com/", {{"", "v"}}, "request"},
      {"http://example.com/", {{"Name:", "v"}}, "request"},
      {"http://example.com/", {{"N\u00e9", "v"}}, "request"},
      {"http://example.com/", {{"N", "a\nb"}}, "request"},
      {"http://example.com/", {{"N", "a\rb"}}, "request"},
      {"http://example.com/", {{"N", "\u20ac"}}, "request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(QString::fromUtf8(c.url), c.headers), QString::fromLatin1(c.code)) << c.url;
  }
}

TEST(SameOriginTest, ComparesSchemeHostAndPortWithDefaultsFilledIn) {
  // The host is lower-cased and the https default port 443 is filled in.
  const Origin origin = Origin::of(QUrl(QStringLiteral("https://Example.com/a")));
  EXPECT_EQ(origin, (Origin{QStringLiteral("https"), QStringLiteral("example.com"), 443}));
  struct Case {
    const char* url;
    bool same;
  };
  const Case cases[] = {
      {"https://example.com/b?c", true},  {"https://EXAMPLE.com:443/", true}, {"http://example.com/", false},
      {"https://example.com:8443/", false}, {"https://example.org/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameOrigin(origin, QUrl(QString::fromLatin1(c.url))), c.same) << c.url;
}

}  // namespace
}  // namespace ostrel::ui::tools
