/*
 * Runs the user file helpers on a temporary folder: ReadFile's refusals of links, open permissions
 * and folders, then whole-file replacement, link refusal on write, and removal.
 */
#include "platform/user_files/user_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ostrel::platform::user_files {
namespace {

TEST(UserFilesTest, ReadRefusesLinksAndOpenFilesWhereAsked) {
  QTemporaryDir dir;
  const QString plain = dir.path() + "/plain", link = dir.path() + "/link", open = dir.path() + "/open";
  ASSERT_TRUE(WriteFileAtomically(plain, "secret", 0600));
  ASSERT_TRUE(WriteFileAtomically(open, "shared", 0644));
  QFile::link(plain, link);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(plain).constData(), &st), 0);
  // fchmod is not masked by the umask, so the bits match the requested mode exactly.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    QString path;
    Access access;
    std::optional<QByteArray> content;
    QString code;
  };
  // An empty code means the read must succeed with the given content, where none stands for an
  // absent file.
  const Case cases[] = {
      {plain, Access::kOwnerOnly, "secret", ""},
      {dir.path() + "/absent", Access::kOwnerOnly, std::nullopt, ""},
      {link, Access::kAny, std::nullopt, "link_refused"},
      {open, Access::kAny, "shared", ""},
      {open, Access::kOwnerOnly, std::nullopt, "insecure_file"},
      {dir.path(), Access::kAny, std::nullopt, "insecure_file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    auto got = ReadFile(c.path, c.access);
    if (c.code.isEmpty()) {
      ASSERT_TRUE(got) << got.error().message.toStdString();
      EXPECT_EQ(*got, c.content);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, c.code);
    }
  }
}

TEST(UserFilesTest, WriteReplacesWholeFilesButNeverALink) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/sub/folder/file", link = dir.path() + "/link";
  ASSERT_TRUE(MakeFolder(dir.path() + "/sub/folder"));
  ASSERT_TRUE(WriteFileAtomically(file, "a much longer first content"));
  // A shorter second write must leave no tail of the first content.
  ASSERT_TRUE(WriteFileAtomically(file, "short"));
  EXPECT_EQ(**ReadFile(file), "short");
  EXPECT_EQ(QDir(dir.path() + "/sub/folder").entryList(QDir::Files), QStringList{"file"});  // no temporary left

  QFile::link(file, link);
  // The write through the link is refused and the target keeps its content.
  auto refused = WriteFileAtomically(link, "through the link");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "link_refused");
  EXPECT_EQ(**ReadFile(file), "short");

  ASSERT_TRUE(RemoveFile(file));
  // Removing a file that is already gone still succeeds.
  ASSERT_TRUE(RemoveFile(file));
  EXPECT_EQ(*ReadFile(file), std::nullopt);
}

}  // namespace
}  // namespace ostrel::platform::user_files
