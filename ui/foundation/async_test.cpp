/*
 * Tests for the coroutine helpers. Each PendingResult is a gate the test settles by hand with
 * complete or fail, and fromTask wraps a task so isSettled can be checked before awaiting it.
 * whenAll, SerialChain and the sharing of one outcome are each driven by settling gates in a
 * chosen order.
 */
#include <QString>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

#include "ui/foundation/pending_result.h"
#include "ui/foundation/serial_chain.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/when_all.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

// Wraps a runtime_error so that a gate can be failed with a message failureOf can read back.
std::exception_ptr failure(const char* what) { return std::make_exception_ptr(std::runtime_error(what)); }

// Answers the message of the runtime_error that run throws, or "no failure" so that a missing
// throw shows as a mismatch; other exception types are not caught.
std::string failureOf(std::function<void()> run) {
  try {
    run();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no failure";
}

class AsyncTest : public testing::QtAppTest {};

TEST_F(AsyncTest, WhenAllFailsWithTheFirstFailureOnlyAfterTheLastTask) {
  PendingResult<int> first, second, third;
  std::vector<QCoro::Task<int>> tasks;
  tasks.push_back(first.result());
  tasks.push_back(second.result());
  tasks.push_back(third.result());
  auto all = PendingResult<std::vector<int>>::fromTask(whenAll(std::move(tasks)));

  // Second fails before first completes, yet the combined task waits for third. Its failure is
  // second's, which came earlier both in time and in the list.
  second.fail(failure("second"));
  first.complete(1);
  EXPECT_FALSE(all.isSettled());
  third.fail(failure("third"));
  ASSERT_TRUE(all.isSettled());
  EXPECT_EQ(failureOf([&] { awaitTask(all.result()); }), "second");

  PendingResult<int> a, b;
  std::vector<QCoro::Task<int>> ok;
  ok.push_back(a.result());
  ok.push_back(b.result());
  auto values = PendingResult<std::vector<int>>::fromTask(whenAll(std::move(ok)));
  // b settles before a, yet the values keep the order of the tasks: {1, 2}.
  b.complete(2);
  a.complete(1);
  EXPECT_EQ(awaitTask(values.result()), (std::vector<int>{1, 2}));
}

TEST_F(AsyncTest, SerialChainRunsInOrderPastAFailureAndAnswersEachCaller) {
  SerialChain chain;
  std::vector<QString> log;
  PendingResult<int> gates[3];
  auto step = [&](int i) {
    return [&, i]() -> QCoro::Task<int> {
      log.push_back(QStringLiteral("start %1").arg(i));
      return gates[i].result();
    };
  };
  auto one = PendingResult<int>::fromTask(chain.enqueue<int>(step(0)));
  auto two = PendingResult<int>::fromTask(chain.enqueue<int>(step(1)));
  auto three = PendingResult<int>::fromTask(chain.enqueue<int>(step(2)));
  EXPECT_EQ(log, (std::vector<QString>{"start 0"}));

  // Step 2's gate is complete before step 2 starts, so at its turn it returns a finished result
  // and settles at once.
  gates[2].complete(30);  // ready early, but not started before its turn
  gates[0].complete(10);
  EXPECT_EQ(log, (std::vector<QString>{"start 0", "start 1"}));
  EXPECT_FALSE(three.isSettled());
  // A failing step still lets the next one start, and only its own caller gets the failure.
  gates[1].fail(failure("two"));
  EXPECT_EQ(log, (std::vector<QString>{"start 0", "start 1", "start 2"}));

  EXPECT_EQ(awaitTask(one.result()), 10);
  EXPECT_EQ(failureOf([&] { awaitTask(two.result()); }), "two");
  EXPECT_EQ(awaitTask(three.result()), 30);
  EXPECT_TRUE(chain.isIdle());
}

TEST_F(AsyncTest, PendingResultGivesEveryAwaiterTheOneOutcome) {
  PendingResult<QString> value;
  auto early = PendingResult<QString>::fromTask(value.result());
  int settledCalls = 0;
  value.onSettled([&] { ++settledCalls; });
  value.complete(QStringLiteral("v"));
  // The second complete is dropped, so every awaiter and onSettled see only "v", and onSettled
  // runs once.
  value.complete(QStringLiteral("ignored"));
  EXPECT_EQ(awaitTask(early.result()), "v");
  EXPECT_EQ(awaitTask(value.result()), "v");  // joined after completion
  EXPECT_EQ(settledCalls, 1);

  PendingResult<void> failing;
  auto first = PendingResult<void>::fromTask(failing.result());
  auto second = PendingResult<void>::fromTask(failing.result());
  failing.fail(failure("boom"));
  EXPECT_EQ(failureOf([&] { awaitTask(first.result()); }), "boom");
  EXPECT_EQ(failureOf([&] { awaitTask(second.result()); }), "boom");

  auto thrown = PendingResult<int>::run([]() -> QCoro::Task<int> { throw std::runtime_error("at once"); });
  EXPECT_EQ(failureOf([&] { awaitTask(thrown.result()); }), "at once");
}

}  // namespace
}  // namespace ostrel::ui
