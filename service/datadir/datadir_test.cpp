/*
 * Tests ensureDataDir on a temp tree laid out as <base>/var/lib/ostrel. It checks that the
 * directory is created with exactly mode 0700 and that a second call keeps existing files. A link,
 * a plain file, a group-accessible directory and, only when running as root, a foreign owner are
 * each refused with a fixed message, leaving the target's mode as it was. exePath must return an
 * absolute, non-link path.
 */
#include "service/datadir/datadir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace ostrel::datadir {
namespace {

namespace fs = std::filesystem;

class DataDir : public ::testing::Test {
 protected:
  ostrel::testing::TempDir tmp_{"ostrel-data"};
  // dir_ is built from base_, which is declared first; var/lib does not exist yet, so
  // ensureDataDir must create the parents.
  std::string base_ = tmp_.path(), dir_ = base_ + "/var/lib/ostrel";
};

TEST_F(DataDir, CreatesAndRepairsOwnDirectory) {
  ASSERT_TRUE(ensureDataDir(dir_));
  struct stat st {};
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  // The 07777 mask includes the setuid, setgid and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A second call on a good directory is fine and keeps its files.
  std::ofstream(dir_ + "/settings.json") << "{}";
  ASSERT_TRUE(ensureDataDir(dir_));
  EXPECT_TRUE(fs::exists(dir_ + "/settings.json"));
}

TEST_F(DataDir, RefusalsLeaveTheTargetAlone) {
  fs::create_directories(base_ + "/var/lib");
  fs::create_directory(base_ + "/target");
  chmod((base_ + "/target").c_str(), 0755);
  // dir_ becomes a link to a 0755 directory; its unchanged mode below shows the refusal came
  // before any chmod.
  fs::create_directory_symlink(base_ + "/target", dir_);
  auto link = ensureDataDir(dir_);
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().Is(ErrNotProtectedDataDir()));
  EXPECT_EQ(link.error().Text(), dir_ + ": not a protected Ostrel data directory: it is a junction or link");
  struct stat st {};
  stat((base_ + "/target").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  fs::remove(dir_);
  std::ofstream(dir_) << "x";
  EXPECT_EQ(ensureDataDir(dir_).error().Text(),
            dir_ + ": not a protected Ostrel data directory: it is not a directory");

  fs::remove(dir_);
  fs::create_directory(dir_);
  // 0750 gives the group read and search access, which the 077 check refuses, and the mode stays
  // unrepaired.
  chmod(dir_.c_str(), 0750);
  EXPECT_EQ(ensureDataDir(dir_).error().Text(),
            dir_ + ": not a protected Ostrel data directory: it grants access to an untrusted principal");
  stat(dir_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0750u);  // not repaired

  // Only root can hand the directory to another uid.
  if (geteuid() == 0) {
    chmod(dir_.c_str(), 0700);
    ASSERT_EQ(chown(dir_.c_str(), 4321, 4321), 0);
    EXPECT_EQ(ensureDataDir(dir_).error().Text(), dir_ + ": not a protected Ostrel data directory: untrusted owner");
  }
}

TEST(ExePath, IsAbsoluteAndResolved) {
  auto p = exePath();
  ASSERT_TRUE(p);
  EXPECT_TRUE(fs::path(*p).is_absolute());
  EXPECT_FALSE(fs::is_symlink(*p));
}

}  // namespace
}  // namespace ostrel::datadir
