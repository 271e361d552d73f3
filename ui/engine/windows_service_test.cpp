/*
 * Checks the service wrappers against a stub pipe server: the exact request lines each call
 * writes, and how replies, malformed or not, are read into settings or into an update failure.
 * Each test starts a server on the service pipe path that answers every request with one fixed ok
 * reply.
 */
#include "ui/engine/windows_service.h"

#include <gtest/gtest.h>

#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using testing::StubPipeServer;
using testing::awaitTask;

class WindowsServiceTest : public testing::QtAppTest {
 protected:
  static void SetUpTestSuite() {
    testing::QtAppTest::SetUpTestSuite();
    // Runs once for the suite, before any test builds a server on windowsServicePipePath().
    testing::useTemporaryOstrelRoot();
  }

  static std::unique_ptr<StubPipeServer> answering(const QByteArray& result) {
    auto server = std::make_unique<StubPipeServer>(windowsServicePipePath());
    // Every request gets the same newline-ended line, which wraps `result` as
    // {"ok":true,"result":...}.
    server->serve(StubPipeServer::replying("{\"ok\":true,\"result\":" + result + "}\n"));
    return server;
  }
};

TEST_F(WindowsServiceTest, SetSettingsSendsOnlyTheFlagsGiven) {
  auto server = answering("{\"killSwitch\":true,\"allowLan\":false}");
  // One reply serves all three calls; only the first result is checked, and the other two calls
  // test what is sent.
  EXPECT_EQ(awaitTask(WindowsService::setSettings(std::nullopt, true)), (WindowsServiceSettings{true, false}));
  awaitTask(WindowsService::setSettings());
  awaitTask(WindowsService::setSettings(false, true));
  // The third line lists killSwitch before allowLan, the order in which setSettings inserts them.
  EXPECT_EQ(server->requests(),
            (QList<QByteArray>{"{\"method\":\"setSettings\",\"params\":{\"allowLan\":true}}\n",
                               "{\"method\":\"setSettings\",\"params\":{}}\n",
                               "{\"method\":\"setSettings\",\"params\":{\"killSwitch\":false,\"allowLan\":true}}\n"}));
}

TEST_F(WindowsServiceTest, SettingsViewIsTrueOnlyForJsonTrue) {
  EXPECT_EQ(WindowsServiceSettings::fromResult(Json::parse(R"({"killSwitch":"true","allowLan":true})")),
            (WindowsServiceSettings{false, true}));
  // An array is not an object, so even [true] reads as both flags false.
  EXPECT_EQ(WindowsServiceSettings::fromResult(Json::parse("[true]")), (WindowsServiceSettings{false, false}));
  // A null result coming over the pipe also gives the default settings.
  auto server = answering("null");
  EXPECT_EQ(awaitTask(WindowsService::getSettings()), (WindowsServiceSettings{false, false}));
}

TEST_F(WindowsServiceTest, InstallUpdateNeedsAnAcceptedReply) {
  {
    auto server = answering("{\"accepted\":true,\"version\":\"1.2.3\",\"build\":7}");
    awaitTask(WindowsService::installUpdate("/tmp/setup.exe", QString(64, 'a'), "1.2.3", 7));
    EXPECT_EQ(server->requests().last(),
              "{\"method\":\"installUpdate\",\"params\":{\"path\":\"/tmp/setup.exe\",\"sha256\":\"" +
                  QByteArray(64, 'a') + "\",\"version\":\"1.2.3\",\"build\":7}}\n");
  }
  // None of these replies holds a boolean true `accepted`: a string, false, a bare boolean and
  // null.
  for (const char* reply : {"{\"accepted\":\"true\"}", "{\"accepted\":false}", "true", "null"}) {
    SCOPED_TRACE(reply);
    auto server = answering(reply);
    try {
      awaitTask(WindowsService::installUpdate("/tmp/setup.exe", QString(64, 'a'), "1.2.3", 7));
      ADD_FAILURE() << "expected a failure";
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.code(), "update_failed");
      EXPECT_EQ(e.message(), "service did not accept the update");
    }
  }
}

}  // namespace
}  // namespace ostrel::ui
