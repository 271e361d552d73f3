// Test support: the asset lookup pointed at the build's asset folder, which
// ui/artwork fills. Tests that use it link ui_build_assets.
#pragma once

#include "ui/foundation/assets.h"

#ifndef OSTREL_BUILD_ASSET_FOLDER
#error "link ui_build_assets to name the build's asset folder"
#endif

namespace ostrel::ui::testing {

inline void useBuildAssetFolder() { setAssetFolder(QStringLiteral(OSTREL_BUILD_ASSET_FOLDER)); }

}  // namespace ostrel::ui::testing
