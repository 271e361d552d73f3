/*
 * Sets both TV flags to false and completes without awaiting anything.
 */
#include "ui/settings/tv_platform.h"

namespace ostrel::ui {

QCoro::Task<void> TvPlatform::init() {
  isTv = false;
  isTvDevice = false;
  co_return;
}

}  // namespace ostrel::ui
