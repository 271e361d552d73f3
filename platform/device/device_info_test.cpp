/*
 * Tests the product name table around build 22000, the os-release parser's table and size limit,
 * and the system source over a temporary folder: a link followed, a missing file, a folder and an
 * oversized file.
 */
#include "platform/device/device_info.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/user_files/user_files.h"

namespace ostrel::platform::device {
namespace {

TEST(DeviceInfoTest, ProductNameReadsElevenFromBuild22000) {
  struct Case {
    QString name;
    qint64 build;
    QString want;
  };
  // 21999 and 22000 straddle the boundary; an empty name stays empty.
  const Case cases[] = {
      {"Windows 10 Pro", 22631, "Windows 11 Pro"},
      {"Windows 10 Pro", 22000, "Windows 11 Pro"},
      {"Windows 10 Pro", 21999, "Windows 10 Pro"},
      {"Windows 10 Pro", 19045, "Windows 10 Pro"},
      {"Windows 10 Enterprise LTSC 2010", 26100, "Windows 11 Enterprise LTSC 2011"},  // every "10"
      {"", 22631, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsProductName(c.name, c.build), c.want) << c.name.toStdString();
}

TEST(DeviceInfoTest, OsReleaseGivesNameVersionAndVariant) {
  struct Case {
    QByteArray text;
    WindowsDeviceInfo want;
  };
  // In the third case the lines "NAME" and "=x" are skipped, the \r is trimmed, and NAME=B
  // overrides "A".
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
       "VERSION=\"12 (bookworm)\"\nID=debian\n",
       {0, "12 (bookworm)", "", "Debian GNU/Linux"}},
      {"NAME=Fedora\nVERSION='39 (Workstation Edition)'\nVARIANT=\"Workstation \\\"Edition\\\"\"\n",
       {0, "39 (Workstation Edition)", "Workstation \"Edition\"", "Fedora"}},
      {"# a comment\n\nNAME\n=x\nNAME=\"A\"\r\nNAME=B\n", {0, "", "", "B"}},  // the later line wins
      {"", {}},
  };
  for (const auto& c : cases) {
    auto info = ParseOsRelease(c.text);
    ASSERT_TRUE(info) << c.text.toStdString();
    EXPECT_EQ(*info, c.want) << c.text.toStdString();
  }
  // One byte over the limit fails.
  EXPECT_FALSE(ParseOsRelease(QByteArray(kMaxOsReleaseBytes + 1, 'x')));
}

TEST(DeviceInfoTest, SystemSourceFollowsTheLinkAndRefusesWhatIsNoFile) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/os-release";
  auto source = MakeSystemDeviceInfoSource(dir.path() + "/etc-os-release");
  // The path does not exist yet, so open fails.
  EXPECT_FALSE(source->WindowsInfo());  // missing

  ASSERT_TRUE(user_files::WriteFileAtomically(file, "NAME=\"Debian GNU/Linux\"\nVERSION=\"12\"\n", 0644));
  ASSERT_TRUE(QFile::link(file, dir.path() + "/etc-os-release"));  // as /etc/os-release commonly is
  auto info = source->WindowsInfo();
  ASSERT_TRUE(info) << info.error().message.toStdString();
  EXPECT_EQ(info->productName, "Debian GNU/Linux");
  EXPECT_EQ(info->displayVersion, "12");

  // A folder opens, but fstat rejects it as not a regular file.
  EXPECT_FALSE(MakeSystemDeviceInfoSource(dir.path())->WindowsInfo());  // a folder
  ASSERT_TRUE(user_files::WriteFileAtomically(file, QByteArray(kMaxOsReleaseBytes + 10, 'a'), 0644));
  // The read loop stops past the limit and the parser refuses the text.
  EXPECT_FALSE(source->WindowsInfo());
}

}  // namespace
}  // namespace ostrel::platform::device
