/*
 * Checks both paths of exitProcess: with a hook, the codes are recorded and the call returns;
 * without one, the process ends with the code after text written to stderr has been flushed.
 */
#include "ui/foundation/process_exit.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ostrel::ui {
namespace {

TEST(ProcessExitTest, HookReceivesTheCodeInsteadOfEnding) {
  std::vector<int> codes;
  const ProcessExitHook before = setProcessExitHook([&](int code) { codes.push_back(code); });
  exitProcess(0);
  exitProcess(3);
  EXPECT_EQ(codes, (std::vector<int>{0, 3}));
  setProcessExitHook(before);
}

TEST(ProcessExitDeathTest, EndsWithTheCodeAndFlushedOutput) {
  EXPECT_EXIT(
      {
        std::fputs("pending line", stderr);
        exitProcess(7);
      },
      ::testing::ExitedWithCode(7), "pending line");
}

}  // namespace
}  // namespace ostrel::ui
