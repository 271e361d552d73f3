// A test suite that runs the real `OstrelService debug` on the program's
// temporary root: each test starts it from the default settings and the seeded
// physical network, and stops it again.
#pragma once

#include <QFile>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/service/service_process.h"
#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui::testing {

class RealServiceTest : public QtAppTest {
 protected:
  static void SetUpTestSuite() {
    QtAppTest::SetUpTestSuite();
    useTemporaryOstrelRoot();
  }

  void SetUp() override {
    const std::string root = useTemporaryOstrelRoot().toStdString();
    // The root is shared by the program's tests: each starts from the defaults.
    QFile::remove(QString::fromStdString(e2e::DataDirUnder(root) + "/settings.json"));
    QFile::remove(QString::fromStdString(e2e::IpTablesUnder(root)));
    e2e::SeedPhysicalNetwork(root);
    service_ = std::make_unique<e2e::ServiceRun>(root);
  }

  void TearDown() override {
    // Whatever the test left running goes down with the service.
    if (service_) {
      EXPECT_EQ(service_->Stop(), 0) << service_->Log();
    }
  }

  std::unique_ptr<e2e::ServiceRun> service_;
};

}  // namespace ostrel::ui::testing
