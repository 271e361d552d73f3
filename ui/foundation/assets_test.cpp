#include "ui/foundation/assets.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/build_assets.h"

namespace ostrel::ui {
namespace {

// The folder is process-wide and set once, so one test walks through it.
TEST(AssetsTest, NamesResolveInTheFolderSetOnce) {
  if (assetFolder().isEmpty()) {  // CTest runs each test in a process of its own
    EXPECT_EQ(assetPath("assets/pet/e_sit.png"), "") << "no folder yet";
    EXPECT_FALSE(setAssetFolder(""));
    EXPECT_EQ(assetFolder(), "");
  }

  testing::useBuildAssetFolder();
  const QString folder = QStringLiteral(OSTREL_BUILD_ASSET_FOLDER);
  EXPECT_EQ(assetFolder(), folder);
  EXPECT_TRUE(setAssetFolder(folder + "/"));  // the same folder again
  EXPECT_FALSE(setAssetFolder("/elsewhere"));
  EXPECT_FALSE(setAssetFolder(""));
  EXPECT_EQ(assetFolder(), folder);

  struct Case {
    const char* name;
    QString file;
  };
  const Case cases[] = {
      {"assets/pet/e_sit.png", folder + "/pet/e_sit.png"},
      {"pet/pop.wav", folder + "/pet/pop.wav"},
      {"assets/icons/power.svg", folder + "/icons/power.svg"},
      {"pet/./thump.wav", folder + "/pet/thump.wav"},
      {"", ""},
      {"/etc/passwd", ""},
      {"../app.so", ""},
      {"assets/../../app.so", ""},
      {"pet/../../secret", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(assetPath(c.name), c.file) << c.name;
}

}  // namespace
}  // namespace ostrel::ui
