/*
 * Checks the version-note reader on written files: which notes count as well formed, notes split
 * across the reader's 64 KiB chunks, a missing file, the note's text form, and the note embedded
 * in the test binary itself.
 */
#include "platform/version/version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::version {
namespace {

namespace fs = std::filesystem;

// Each Write puts its data in a new numbered file in the fixture's temporary folder.
class VersionFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& data) {
    const std::string path = dir_ + "/f" + std::to_string(n_++);
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  ostrel::testing::TempDir tmp_{"ostrel-ver"};
  std::string dir_ = tmp_.path();
  int n_ = 0;
};

TEST_F(VersionFile, ReadsTheFirstWellFormedNote) {
  struct Case {
    std::string data;
    std::optional<Version> want;
  };
  const std::string m(kNoteMarker);
  const std::vector<Case> cases = {
      {"junk" + m + "1.2.3.450" + std::string(1, '\0') + "tail", Version{1, 2, 3, 450}},
      {m + "65535.0.0.65535", Version{65535, 0, 0, 65535}},  // ends with the file
      {m + "1.2.3\n", std::nullopt},                          // three parts
      {m + "1.2.3.4.5", std::nullopt},                        // five parts
      {m + "1.2.3.65536", std::nullopt},                      // out of range
      {m + "1.2.3.000001", std::nullopt},                     // six digits
      {m + "\0bad" + m + "7.8.9.10\n", Version{7, 8, 9, 10}}, // a bare marker is skipped
      {"no note here", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = ReadFile(Write(c.data));
    if (c.want) {
      ASSERT_TRUE(v) << c.data << ": " << v.error().Text();
      EXPECT_EQ(*v, *c.want) << c.data;
    } else {
      ASSERT_FALSE(v) << c.data;
      EXPECT_NE(v.error().Text().find("no version note"), std::string::npos);
    }
  }
}

// The note takes 26 bytes, 19 for the marker and 7 for 3.4.5.6. Pads from 30 below to 2 above 64
// KiB therefore put the marker wholly in the first chunk, split across the boundary, and wholly in
// the second.
TEST_F(VersionFile, FindsANoteAcrossChunkBoundaries) {
  // Place the note at every offset around the 64 KiB read size.
  for (size_t pad = 64 * 1024 - 30; pad <= 64 * 1024 + 2; ++pad) {
    auto v = ReadFile(Write(std::string(pad, 'x') + Note({3, 4, 5, 6}) + "\n"));
    ASSERT_TRUE(v) << pad;
    EXPECT_EQ(*v, (Version{3, 4, 5, 6})) << pad;
  }
}

// The open fails, so ReadFile returns an error.
TEST_F(VersionFile, MissingFileFails) { EXPECT_FALSE(ReadFile(dir_ + "/absent")); }

TEST(VersionNote, TextRoundTrips) { EXPECT_EQ(Note({1, 0, 0, 12}), std::string(kNoteMarker) + "1.0.0.12"); }

// This test program carries the note the build embeds in our executables.
TEST(VersionNote, EmbeddedInTheExecutable) {
  // /proc/self/exe is the running test binary, which the build links with the note.
  auto v = ReadFile("/proc/self/exe");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(fmt::format("{}.{}.{}.{}", v->major, v->minor, v->patch, v->build), OSTREL_FILE_VERSION);
}

}  // namespace
}  // namespace ostrel::platform::version
