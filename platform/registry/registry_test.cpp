/*
 * Tests ReadInt against a key file at MachineKeyPath under a temporary root, each test rewriting
 * the same file with a chosen mode.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::registry {
namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(std::filesystem::path(path_).parent_path()); }
  // chmod after the write sets the exact mode, whatever the umask gave the newly created file.
  void Write(const std::string& text, mode_t mode = 0644) {
    std::ofstream(path_, std::ios::trunc) << text;
    chmod(path_.c_str(), mode);
  }
  ostrel::testing::TempDir tmp_{"ostrel-reg"};
  std::string root_ = tmp_.path(), path_ = MachineKeyPath(root_);
};

TEST_F(Registry, ReadsIntegerValues) {
  Write(R"({"AllowAnyClient": 1, "Build": 42, "Name": "x", "Frac": 1.5})");
  EXPECT_EQ(*ReadInt(path_, "AllowAnyClient"), 1);
  EXPECT_EQ(*ReadInt(path_, "Build"), 42);
  for (const char* bad : {"Name", "Frac", "Missing"}) {
    auto r = ReadInt(path_, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().Is(ErrValueNotRead())) << bad;
  }
}

TEST_F(Registry, NamesMatchWithoutRegardToCase) {
  Write(R"({"allowanyclient": 1, "BUILD": 7, "build": 9, "Build": 42})");
  EXPECT_EQ(*ReadInt(path_, "AllowAnyClient"), 1);
  EXPECT_EQ(*ReadInt(path_, "ALLOWANYCLIENT"), 1);
  EXPECT_EQ(*ReadInt(path_, "Build"), 42);  // the exact spelling first
  // "BUILD" comes before "build" in the object, so the first case-insensitive match gives 7.
  EXPECT_EQ(*ReadInt(path_, "bUILD"), 7);   // else the first that matches
}

TEST_F(Registry, UntrustedOrMissingKeyIsNotOpened) {
  EXPECT_TRUE(ReadInt(path_, "Build").error().Is(ErrKeyNotOpened()));
  // 0666 and 0620 both carry the group-write bit, so the 022 mask rejects them.
  Write(R"({"Build": 42})", 0666);
  EXPECT_TRUE(ReadInt(path_, "Build").error().Is(ErrKeyNotOpened()));
  Write(R"({"Build": 42})", 0620);
  EXPECT_TRUE(ReadInt(path_, "Build").error().Is(ErrKeyNotOpened()));
  // "[1]" parses as JSON but is not an object.
  Write("[1]");
  EXPECT_TRUE(ReadInt(path_, "Build").error().Is(ErrKeyNotOpened()));
  std::filesystem::remove(path_);
  std::ofstream(root_ + "/real.json") << R"({"Build": 42})";
  // The key path is now a symlink to a file that would otherwise pass, and O_NOFOLLOW refuses it.
  std::filesystem::create_symlink(root_ + "/real.json", path_);
  EXPECT_TRUE(ReadInt(path_, "Build").error().Is(ErrKeyNotOpened()));
}

}  // namespace
}  // namespace ostrel::platform::registry
