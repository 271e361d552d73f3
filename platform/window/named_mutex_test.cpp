/*
 * Tests a named mutex that locks by creating a file in a given folder, and the runtime folder it
 * falls back to. Each NamedMutexTest case gets a fresh temporary folder, so lock files from one
 * case never reach another. The cases check four things: the first Create owns the name and a
 * second finds it taken, ownership survives a move, a missing folder, an empty path or a symlink
 * leaves no handle, and where SessionRuntimeDir points with and without XDG_RUNTIME_DIR.
 */
#include "platform/window/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::window {
namespace {

namespace fs = std::filesystem;
// The lock file the tests look for is named only by the part after the backslash, as the exists
// check in the first case shows.
constexpr char kName[] = "Local\\Test.SingleInstance.1";

class NamedMutexTest : public ::testing::Test {
 protected:
  ostrel::testing::TempDir tmp_{"named-mutex"};
  // Initialised after tmp_ because members are built in declaration order; swapping the two would
  // read the path of a TempDir not yet built.
  fs::path folder_ = tmp_.path();
};

TEST_F(NamedMutexTest, FirstOwnsSecondFindsItTakenUntilTheFirstCloses) {
  NamedMutex first = NamedMutex::Create(kName, folder_);
  EXPECT_EQ(first.state(), NamedMutex::State::Owned);
  EXPECT_TRUE(first.owns());
  EXPECT_TRUE(fs::exists(folder_ / "Test.SingleInstance.1"));

  // A second Create on a held name still gets a handle, but it reports the name as already
  // existing and does not own it.
  NamedMutex second = NamedMutex::Create(kName, folder_);
  EXPECT_TRUE(second.hasHandle());
  EXPECT_TRUE(second.alreadyExisted());
  EXPECT_FALSE(second.owns());
  second.Close();

  // Only after the owner closes can a third Create own the name again.
  first.Close();
  EXPECT_FALSE(first.hasHandle());
  NamedMutex third = NamedMutex::Create(kName, folder_);
  EXPECT_EQ(third.state(), NamedMutex::State::Owned);
}

TEST_F(NamedMutexTest, MovedMutexKeepsTheLock) {
  NamedMutex moved;
  {
    NamedMutex first = NamedMutex::Create(kName, folder_);
    // first is destroyed at the closing brace just below; the lock must outlive it because moved
    // now holds it.
    moved = std::move(first);
  }
  EXPECT_TRUE(NamedMutex::Create(kName, folder_).alreadyExisted());
}

TEST_F(NamedMutexTest, NoHandleWhereTheLockFileCannotBeMade) {
  // A folder that does not exist and an empty path both end in no handle rather than in a created
  // file.
  EXPECT_EQ(NamedMutex::Create(kName, folder_ / "missing").state(), NamedMutex::State::NoHandle);
  EXPECT_EQ(NamedMutex::Create(kName, fs::path{}).state(), NamedMutex::State::NoHandle);
  // A link planted at the lock's place is not followed.
  fs::create_symlink(folder_ / "elsewhere", folder_ / "Test.SingleInstance.1");
  EXPECT_EQ(NamedMutex::Create(kName, folder_).state(), NamedMutex::State::NoHandle);
  // The link target must still be absent, showing Create neither followed the link nor made the
  // file it points to.
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
}

TEST(SessionRuntimeDirTest, RuntimeFolderOrPrivateFallback) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string because the pointer from getenv can be invalidated by the setenv calls
  // that follow.
  const std::string restore = saved != nullptr ? saved : "";

  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(SessionRuntimeDir(), fs::path("/run/user/4242"));

  unsetenv("XDG_RUNTIME_DIR");
  const fs::path fallback = SessionRuntimeDir();
  // Without XDG_RUNTIME_DIR the fallback is a folder under /tmp keyed by the effective user id.
  EXPECT_EQ(fallback, fs::path("/tmp/ostrel-" + std::to_string(geteuid())));
  struct stat st {};
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  // lstat does not follow a link, and the folder may carry no group or other permission bits.
  EXPECT_EQ(st.st_mode & 077, 0u);

  // Restored only when the variable was set at the start; otherwise it stays unset from the
  // unsetenv above.
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace ostrel::platform::window
