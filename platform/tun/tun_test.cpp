#include "platform/tun/tun.h"

#include <gtest/gtest.h>

namespace ostrel::platform::tun {
namespace {

TEST(AdapterGUID, NameDigestInGuidLayout) {
  // MD5("Ostrel") = 9ee0c926 34e7 3e98 28b1fb60139bd56f
  EXPECT_EQ(AdapterGUID("Ostrel").String(), "{26C9E09E-E734-983E-28B1-FB60139BD56F}");
  EXPECT_NE(AdapterGUID("Ostrel"), AdapterGUID("ostrel"));
}

}  // namespace
}  // namespace ostrel::platform::tun
