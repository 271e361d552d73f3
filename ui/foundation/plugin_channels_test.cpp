#include "ui/foundation/plugin_channels.h"

#include <gtest/gtest.h>

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using platform::engine::PluginChannel;
using platform::engine::PluginResult;
using testing::awaitTask;

class PluginChannelsTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    channel.SetMethod("echo", [](const QVariant& arguments) { return PluginResult::Value(arguments); });
    channel.SetMethod("broken", [](const QVariant&) { return PluginResult::Error("io_failed", "disk gone"); });
    installPluginChannel("test_plugin", &channel);
  }
  void TearDown() override { installPluginChannel("test_plugin", nullptr); }

  PluginChannel channel;
};

TEST_F(PluginChannelsTest, ValuesErrorsAndMissingPlugins) {
  EXPECT_EQ(awaitTask(invokePlugin("test_plugin", "echo", QStringLiteral("hi"))).toString(), "hi");

  try {
    awaitTask(invokePlugin("test_plugin", "broken"));
    ADD_FAILURE() << "no failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "io_failed");
    EXPECT_EQ(e.message(), "disk gone");
  }
  EXPECT_THROW(awaitTask(invokePlugin("test_plugin", "nothing")), MissingPluginException);
  EXPECT_THROW(awaitTask(invokePlugin("no_such_plugin", "echo")), MissingPluginException);
}

PluginChannel* hostChannel = nullptr;
PluginChannel* FindInHost(void* context, const char* name) {
  EXPECT_EQ(context, &hostChannel);
  return QByteArray(name) == "host_plugin" ? hostChannel : nullptr;
}

TEST_F(PluginChannelsTest, HostLookupServesWhatTestsDoNotInstall) {
  PluginChannel host;
  host.SetMethod("where", [](const QVariant&) { return PluginResult::Value(QStringLiteral("host")); });
  hostChannel = &host;
  installPluginHost(&FindInHost, &hostChannel);
  EXPECT_EQ(awaitTask(invokePlugin("host_plugin", "where")).toString(), "host");
  EXPECT_EQ(findPluginChannel("test_plugin"), &channel);
  EXPECT_EQ(findPluginChannel("other"), nullptr);
  installPluginHost(nullptr, nullptr);
  EXPECT_EQ(findPluginChannel("host_plugin"), nullptr);
}

}  // namespace
}  // namespace ostrel::ui
