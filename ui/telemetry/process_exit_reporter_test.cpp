/*
 * Tests the exit reporter through its replaceable supported hook. Concurrent reports share one
 * check, a finished run is not reused, and a throwing check is logged and answers zero.
 */
#include "ui/telemetry/process_exit_reporter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/foundation/debug_log.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

class ProcessExitReporterTest : public testing::QtAppTest {
 protected:
  void TearDown() override {
    // Restores the singleton's hook and the log sink; both outlive the test, and the tests'
    // lambdas capture its locals.
    ProcessExitReporter::instance().supported = []() -> QCoro::Task<bool> { co_return false; };
    setDebugLogSink(nullptr);
  }
};

TEST_F(ProcessExitReporterTest, ConcurrentReportsShareOneRun) {
  EXPECT_EQ(testing::awaitTask(ProcessExitReporter::reportPending()), 0);  // unsupported here

  int checks = 0;
  PendingResult<bool> answer;
  ProcessExitReporter::instance().supported = [&]() -> QCoro::Task<bool> {
    ++checks;
    auto wait = answer.result();
    co_return co_await wait;
  };
  // Both reports start while the check waits on answer, so the second report joins the first one's
  // run.
  auto first = ProcessExitReporter::reportPending();
  auto second = ProcessExitReporter::reportPending();
  answer.complete(false);
  EXPECT_EQ(testing::awaitTask(std::move(first)), 0);
  EXPECT_EQ(testing::awaitTask(std::move(second)), 0);
  EXPECT_EQ(checks, 1);

  // The finished run is not kept: a later report runs again.
  EXPECT_EQ(testing::awaitTask(ProcessExitReporter::reportPending()), 0);
  EXPECT_EQ(checks, 2);
}

TEST_F(ProcessExitReporterTest, AFailureIsLoggedAndAnswersZero) {
  QStringList lines;
  setDebugLogSink([&](const QString& line) { lines << line; });
  ProcessExitReporter::instance().supported = []() -> QCoro::Task<bool> {
    throw std::runtime_error("exit records unreadable");
    co_return true;
  };
  EXPECT_EQ(testing::awaitTask(ProcessExitReporter::reportPending()), 0);
  // The logged line joins the prefix given to debugLog with the exception's message.
  EXPECT_EQ(lines, QStringList{"process exit report interrupted: exit records unreadable"});
}

}  // namespace
}  // namespace ostrel::ui
