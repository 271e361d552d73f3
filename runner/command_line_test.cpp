/*
 * Checks the strict UTF-16 to UTF-8 conversion, UTF-8 validation, the building of launch arguments
 * and the autostart switch, each against a table of inputs and expected results.
 */
#include "runner/command_line.h"

#include <gtest/gtest.h>

namespace ostrel::runner {
namespace {

using namespace std::string_literals;

TEST(WideToUtf8Test, StrictConversion) {
  struct Case {
    std::u16string input;
    std::string want;
  };
  const Case cases[] = {
      {u"", ""},
      {u"--autostart", "--autostart"},
      {u"Grüße €", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"a\xD800" "b", ""},   // lone high surrogate
      {u"a\xDC00", ""},       // lone low surrogate
      {u"ok\xD83D", ""},      // high surrogate at the end
  };
  // Each input is passed as a zero-terminated buffer, which is how the conversion reads it.
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.input.c_str()), c.want);
  EXPECT_EQ(WideToUtf8(nullptr), "");
}

TEST(WideToUtf8Test, ReadsAtMost32767Units) {
  const std::u16string longText(40000, u'a');
  EXPECT_EQ(WideToUtf8(longText.c_str()), std::string(32767, 'a'));
  // A pair cut by the limit leaves a lone surrogate inside it.
  std::u16string cut(32766, u'a');
  cut += u"\U0001F600";
  // The 32766 letters plus the high surrogate fill the 32767-unit limit, so the low surrogate is
  // never read and the pair counts as broken.
  EXPECT_EQ(WideToUtf8(cut.c_str()), "");
}

TEST(IsValidUtf8Test, RejectsWhatStrictDecodingRejects) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},           {"plain", true},         {"\xc3\xbc", true},      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},      {"\xc3", false},         {"\xc0\xaf", false},     {"\xed\xa0\x80", false},
      {"\xf4\x90\x80\x80", false}, {"\xe2\x82", false}, {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(LaunchArgumentsTest, WithoutTheProgramNameInOrderInvalidOnesEmpty) {
  EXPECT_TRUE(LaunchArgumentsFrom(std::nullopt).empty());
  EXPECT_TRUE(LaunchArgumentsFrom(std::vector<std::string>{"ostrel"}).empty());
  // The program name is dropped and the order is kept. Both the invalid argument and the empty one
  // come out as empty strings.
  EXPECT_EQ(LaunchArgumentsFrom(std::vector<std::string>{"ostrel", "two words", "\xff", "", "ostrel://go/home"}),
            (std::vector<std::string>{"two words", "", "", "ostrel://go/home"}));
}

TEST(IsAutostartTest, ExactSwitchAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    bool autostart;
  };
  const Case cases[] = {
      {{}, false},
      {{"--autostart"}, true},
      {{"ostrel://go/home", "--autostart"}, true},
      {{"--AUTOSTART"}, false},
      {{"--autostart=1"}, false},
      {{"-autostart"}, false},
      {{"--autostart "}, false},
      {{"--autostart\0"s}, false},
  };
  // Only an exact byte match counts: a different case, a suffix, a single dash, a trailing space
  // or a trailing NUL in the std::string all fail.
  for (const auto& c : cases) EXPECT_EQ(IsAutostart(c.arguments), c.autostart);
}

}  // namespace
}  // namespace ostrel::runner
