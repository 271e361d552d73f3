#include "ui/links/deep_link_payload.h"

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

class DeepLinkPayloadTest : public ::testing::Test {
 protected:
  std::optional<DeepLinkPayload> parse(const QString& uri) const { return DeepLinkPayload::fromUri(QUrl(uri), time); }

  // A recovery query that passes every check on `time`.
  QString recoveryQuery() const {
    return "v=1&code=" + QString(22, 'C') + "&sig=" + QString(43, 's') + "&kid=k1&exp=" +
           QString::number(time.nowMs() / 1000 + 60);
  }

  VirtualTime time;
};

TEST_F(DeepLinkPayloadTest, LinksAndWhatTheyAskFor) {
  const QString code = QString(20, 'c');
  struct Case {
    QString uri;
    std::optional<DlScreen> screen;
    QString value = {};  // the payload's own field, when it has one
  };
  const Case cases[] = {
      // Pairing first; a pairing screen whose code fails is not a screen name.
      {"ostrel://tv?n=bad", std::nullopt},
      {"ostrel://tv?n=" + code, DlScreen::tvApprove, code},
      {"ostrel://link?c=" + code, DlScreen::linkClaim, code},
      {"https://ostrel.app/go/link?c=" + code, DlScreen::linkClaim, code},
      // The screen as host, as the only path segment, or after "go" on the web host.
      {"ostrel://connect", DlScreen::connect},
      {"ostrel:///connect", DlScreen::connect},
      {"OSTREL://CONNECT", DlScreen::connect},
      {"https://ostrel.app/go/connect", DlScreen::connect},
      {"http://www.ostrel.app/go/connect", DlScreen::connect},
      {"https://ostrel.app/connect", std::nullopt},
      {"https://other.example/go/connect", std::nullopt},
      {"other://connect", std::nullopt},
      {"ostrel://", std::nullopt},
      {"ostrel://settings", std::nullopt},
      // Connection links: "l" before "link", vless only.
      {"ostrel://config?l=vless://a&link=vless://b", DlScreen::config, "vless://a"},
      {"ostrel://config?link=vless://b", DlScreen::config, "vless://b"},
      {"https://ostrel.app/go/config?l=vless%3A%2F%2Fid%40h%3Fpbk%3DK", DlScreen::config, "vless://id@h?pbk=K"},
      {"ostrel://config?l=https://x", std::nullopt},
      {"ostrel://config?l=VLESS://x", std::nullopt},
      {"ostrel://config", std::nullopt},
      // A recovery key makes it a recovery link or nothing.
      {"ostrel://config?v=1", std::nullopt},
      {"ostrel://config?l=vless://a&exp=1", std::nullopt},
      {"ostrel://recover?l=vless://a", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<DeepLinkPayload> payload = parse(c.uri);
    ASSERT_EQ(payload.has_value(), c.screen.has_value()) << c.uri.toStdString();
    if (!payload) continue;
    EXPECT_EQ(payload->screen, *c.screen) << c.uri.toStdString();
    const std::optional<QString> field = payload->screen == DlScreen::config      ? payload->configLink
                                         : payload->screen == DlScreen::tvApprove ? payload->tvNonce
                                                                                  : payload->linkCode;
    EXPECT_EQ(field.value_or(QString()), c.value) << c.uri.toStdString();
  }
}

TEST_F(DeepLinkPayloadTest, RecoveryLinks) {
  for (const QString& uri : {"ostrel://recover?" + recoveryQuery(), "ostrel://config?" + recoveryQuery(),
                             "https://ostrel.app/go/recover?" + recoveryQuery()}) {
    const std::optional<DeepLinkPayload> payload = parse(uri);
    ASSERT_TRUE(payload) << uri.toStdString();
    EXPECT_EQ(payload->screen, DlScreen::recovery);
    ASSERT_TRUE(payload->recovery);
    EXPECT_EQ(payload->recovery->kid, "k1");
    EXPECT_FALSE(payload->configLink);
  }
  EXPECT_FALSE(parse("ostrel://recover?" + recoveryQuery() + "&l=vless://a"));
}

}  // namespace
}  // namespace ostrel::ui
