/*
 * Checks that `init` overwrites both flags with false whatever they held, and that `tv()` reads an
 * unset flag as false.
 */
#include "ui/settings/tv_platform.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class TvPlatformTest : public testing::QtAppTest {};

TEST_F(TvPlatformTest, InitLeavesBothFlagsFalseWhateverTheyWere) {
  TvPlatform::isTv = true;
  // Leaving `isTvDevice` unset shows that `init` fills an empty optional as well.
  TvPlatform::isTvDevice.reset();
  testing::awaitTask(TvPlatform::init());
  EXPECT_EQ(TvPlatform::isTv, std::optional<bool>(false));
  EXPECT_EQ(TvPlatform::isTvDevice, std::optional<bool>(false));
  EXPECT_FALSE(TvPlatform::tv());
}

TEST_F(TvPlatformTest, UnsetFlagReadsAsNotTv) {
  TvPlatform::isTv.reset();
  EXPECT_FALSE(TvPlatform::tv());
}

}  // namespace
}  // namespace ostrel::ui
