// The entry of the built UI library, loaded as the engine loads it.

#include <gtest/gtest.h>

#include <QLibrary>
#include <QWidget>

#include "platform/engine/app_abi.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class AppMainTest : public testing::QtAppTest {};

TEST_F(AppMainTest, TheEntryRefusesAHostOfAnotherVersion) {
  // The library is loaded as the engine loads it and is kept loaded, so the resolved entry stays
  // callable.
  QLibrary library(QStringLiteral(OSTREL_APP_LIBRARY));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  ASSERT_TRUE(library.load()) << library.errorString().toStdString();
  auto entry = reinterpret_cast<OstrelAppMainFunction>(library.resolve(kOstrelAppDefaultEntrypoint));
  ASSERT_NE(entry, nullptr);

  QWidget view;
  const std::vector<std::string> arguments;
  OstrelAppHost host{};
  host.arguments = &arguments;
  host.view = &view;
  host.findPlugin = [](void*, const char*) -> platform::engine::PluginChannel* { return nullptr; };
  // An ABI version that is not the library's must be refused with 1 before the entry touches the
  // view.
  host.abiVersion = 1;
  EXPECT_EQ(entry(&host), 1);
  EXPECT_TRUE(view.children().isEmpty()) << "a refused host's view stays untouched";
  // Even with the right version, a null view or a null host is still refused.
  host.abiVersion = kOstrelAppAbiVersion;
  host.view = nullptr;
  EXPECT_EQ(entry(&host), 1) << "no view";
  EXPECT_EQ(entry(nullptr), 1);
}

}  // namespace
}  // namespace ostrel::ui
