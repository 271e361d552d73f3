/*
 * Tests GuidForm's table and the system device source over a temporary file: an absent file is
 * not_found, 32 digits come back grouped, a link is not followed, and there is no device
 * identifier.
 */
#include "platform/device/device.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/user_files/user_files.h"

namespace ostrel::platform::device {
namespace {

TEST(DeviceTest, GuidFormGroupsThirtyTwoHexDigitsAndPassesOtherTextTrimmed) {
  struct Case {
    QString in, out;
  };
  // 31 digits and a non-hex digit pass through; already dashed text is only trimmed, as its dashes
  // break the 32-digit match.
  const Case cases[] = {
      {"0123456789abcdefABCDEF0123456789\n", "01234567-89ab-cdef-ABCD-EF0123456789"},
      {"  0123456789abcdef0123456789abcdef ", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcde"},       // 31 digits
      {"0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdeg"},     // not hex
      {" 01234567-89ab-cdef-0123-456789abcdef ", "01234567-89ab-cdef-0123-456789abcdef"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GuidForm(c.in), c.out) << c.in.toStdString();
}

TEST(DeviceTest, SystemSourceReadsTheMachineIdFileAndHasNoDeviceIdentifier) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/machine-id";
  auto source = MakeSystemDeviceSource(path);

  auto missing = source->MachineGuid();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "not_found");

  ASSERT_TRUE(user_files::WriteFileAtomically(path, "00112233445566778899aabbccddeeff\n", 0644));
  auto guid = source->MachineGuid();
  ASSERT_TRUE(guid) << guid.error().message.toStdString();
  EXPECT_EQ(*guid, "00112233-4455-6677-8899-aabbccddeeff");

  // A link in place of the file is not followed.
  const QString link = dir.path() + "/link";
  ASSERT_TRUE(QFile::link(path, link));
  // Unlike the os-release source, a link to a valid machine id file fails here.
  EXPECT_FALSE(MakeSystemDeviceSource(link)->MachineGuid());

  auto identifier = source->DeviceIdentifier();
  ASSERT_TRUE(identifier);
  // The call succeeds but carries no identifier.
  EXPECT_FALSE(identifier->has_value());
}

}  // namespace
}  // namespace ostrel::platform::device
