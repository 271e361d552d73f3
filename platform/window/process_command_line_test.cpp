/*
 * Checks the NUL splitter against fixed byte strings, and that reading this test's own command
 * line gives the program's name first.
 */
#include "platform/window/process_command_line.h"

#include <gtest/gtest.h>

namespace ostrel::platform::window {
namespace {

TEST(SplitNulSeparatedTest, KeepsEmptyArgumentsAndOrder) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::vector<std::string> want;
  };
  // The s suffix keeps the embedded NULs that a plain literal would end at. The cases cover empty
  // input, a trailing NUL, an empty middle argument and a last argument without a NUL.
  const Case cases[] = {
      {""s, {}},
      {"ostrel\0"s, {"ostrel"}},
      {"ostrel\0--autostart\0"s, {"ostrel", "--autostart"}},
      {"ostrel\0\0two words\0"s, {"ostrel", "", "two words"}},
      {"ostrel\0last"s, {"ostrel", "last"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitNulSeparated(c.bytes), c.want);
}

TEST(ProcessCommandLineTest, StartsWithThisProgram) {
  const auto commandLine = ProcessCommandLine();
  ASSERT_TRUE(commandLine.has_value());
  ASSERT_FALSE(commandLine->empty());
  // Matched as a substring because the first argument may carry a path before the program name.
  EXPECT_NE(commandLine->front().find("platform_window_test"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::platform::window
