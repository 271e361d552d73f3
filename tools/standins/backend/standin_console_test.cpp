/*
 * Checks check-code parsing and the approval file handshake on a temporary root: taking once,
 * folder permissions, and withdrawal after a wait that nobody answers.
 */
#include "tools/standins/backend/standin_console.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace ostrel::standins {
namespace {

using namespace std::chrono_literals;

TEST(StandinConsoleTest, ACheckCodeIsSixDigitsAsTyped) {
  EXPECT_EQ(CheckCodeOf("920 331"), std::optional<std::string>("920331"));
  EXPECT_EQ(CheckCodeOf("002220"), std::optional<std::string>("002220"));
  // Covers wrong length, path-like text, a letter and a dash.
  for (const char* bad : {"", "92033", "9203311", "../../x", "92033a", "920-331"}) EXPECT_FALSE(CheckCodeOf(bad)) << bad;
  testing::TempDir root("standin-console");
  // A non-code must throw rather than name a file under the approval folder.
  EXPECT_THROW(RequestApproval(root.path(), "../etc"), std::runtime_error);
}

TEST(StandinConsoleTest, AnApprovalIsTakenOnceOrWithdrawn) {
  testing::TempDir root("standin-console");
  EXPECT_FALSE(TakeApproval(root.path(), "123456"));
  RequestApproval(root.path(), "123 456");
  EXPECT_EQ(std::filesystem::status(ApprovalFolderUnder(root.path())).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_TRUE(TakeApproval(root.path(), "123456"));
  EXPECT_FALSE(TakeApproval(root.path(), "123456"));
  // The approval was already taken, so a zero wait removes nothing and reports it taken.
  EXPECT_TRUE(AwaitApprovalTaken(root.path(), "123456", 0ms));

  RequestApproval(root.path(), "654321");
  // After 200 ms the file is still there, so the wait deletes it and reports false.
  EXPECT_FALSE(AwaitApprovalTaken(root.path(), "654321", 200ms)) << "nobody took it";
  EXPECT_FALSE(TakeApproval(root.path(), "654321")) << "a withdrawn approval stays withdrawn";
}

}  // namespace
}  // namespace ostrel::standins
