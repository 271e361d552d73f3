/*
 * Checks, on an engine with an empty entry point, that both notification methods answer 'granted'
 * and that an unknown method fails.
 */
#include "platform/plugins/permissions/permissions_plugin.h"

#include <gtest/gtest.h>

#include "platform/window/test_application.h"

namespace ostrel::platform::plugins {
namespace {

int EmptyEntry(OstrelAppHost*) { return 0; }

TEST(PermissionsPluginTest, NotificationsAreGrantedWithoutAsking) {
  platform::window::TestApplication();
  engine::ViewController controller(
      100, 100, engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
  auto* registrar = controller.engine()->GetRegistrarForPlugin(kPermissionsPluginName);
  RegisterPermissionsPlugin(registrar);
  engine::PluginChannel& channel = registrar->Channel();
  // Asking between two status calls shows that a request changes nothing.
  for (const char* method : {"notificationStatus", "requestNotificationPermission", "notificationStatus"}) {
    const engine::PluginResult answer = channel.Invoke(method, {});
    EXPECT_TRUE(answer.ok) << method;
    EXPECT_EQ(answer.value.toString(), "granted") << method;
  }
  // A method the plug-in never set answers not ok, with the code 'unimplemented'.
  const engine::PluginResult unknown = channel.Invoke("requestCameraPermission", {});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.errorCode, "unimplemented");
}

}  // namespace
}  // namespace ostrel::platform::plugins
