/*
 * Checks the hash helpers against fixed digests, and the base64url output against known strings
 * and sizes.
 */
#include "ui/foundation/crypto.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

TEST(CryptoTest, Sha256OneShotAndStreamedAsLowerHex) {
  struct Case {
    QByteArray data;
    QString hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256Hex(c.data), c.hex);
    Sha256 streamed;
    // Feeding one byte at a time must give the same digest as the one-shot hash; in the empty case
    // nothing is added at all.
    for (char byte : c.data) streamed.addData(QByteArrayView(&byte, 1));
    EXPECT_EQ(streamed.hexDigest(), c.hex);
  }
}

TEST(CryptoTest, Base64UrlHasNoPaddingAndUrlAlphabet) {
  EXPECT_EQ(base64Url(QByteArray("\xfb\xff", 2)), "-_8");
  // One byte takes two characters, and the "==" of standard base64 is dropped.
  EXPECT_EQ(base64Url("a"), "YQ");
  const QByteArray random = secureRandomBytes(18);
  ASSERT_EQ(random.size(), 18);
  const QString key = base64Url(random);
  // 18 bytes make six 3-byte groups, so 24 characters with no padding.
  EXPECT_EQ(key.size(), 24);
  EXPECT_FALSE(key.contains('='));
  EXPECT_NE(secureRandomBytes(18), random);
}

}  // namespace
}  // namespace ostrel::ui
