// Test support: the backend endpoints against two loopback bases standing for
// the primary and the fallback, with a stub service pipe that answers
// "networkState" under a temporary OSTREL_ROOT. Test code only.
#pragma once

#include <QByteArray>
#include <QList>
#include <memory>

#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui::testing {

class ApiLoopbackTest : public QtAppTest {
 protected:
  static void SetUpTestSuite() {
    QtAppTest::SetUpTestSuite();
    useTemporaryOstrelRoot();
  }
  void SetUp() override {
    ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}});
    answerNetworkState(R"({"type":" WiFi ","generation":7})");
  }
  void TearDown() override {
    service.reset();
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
  }

  // The service answers every "networkState" with `result` (a JSON text).
  void answerNetworkState(const QByteArray& result) {
    service.reset();  // one listener at a time on the pipe's path
    service = std::make_unique<StubPipeServer>(windowsServicePipePath());
    service->serve(StubPipeServer::replying("{\"ok\":true,\"result\":" + result + "}\n"));
  }

  // The requests both bases received, primary first.
  QList<LoopbackRequest> requests() { return primary.requests() + fallback.requests(); }

  // The values of `names` in the order the request carried them.
  static QList<std::pair<QByteArray, QByteArray>> headersNamed(const LoopbackRequest& request,
                                                               const QList<QByteArray>& names) {
    QList<std::pair<QByteArray, QByteArray>> found;
    for (const auto& [name, value] : request.headers) {
      for (const QByteArray& wanted : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) found.append({wanted, value});
      }
    }
    return found;
  }

  LoopbackBackend primary;
  LoopbackBackend fallback;
  std::unique_ptr<StubPipeServer> service;
};

}  // namespace ostrel::ui::testing
