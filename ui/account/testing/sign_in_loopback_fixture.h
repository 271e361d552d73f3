// Test support: the sign-in requests against two loopback bases, with the
// account started on its fakes (device identity, session token, e-mail
// preference) and the API client on virtual time whose waits are recorded, so
// a test sees each poll interval as it is asked for. Test code only.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "ui/account/testing/account_test_env.h"
#include "ui/api/api_client.h"
#include "ui/api/testing/api_loopback_fixture.h"
#include "ui/foundation/testing/run_loop_until.h"

namespace ostrel::ui::testing {

// VirtualTime that notes every delay asked of it.
class DelayRecordingTime final : public TimeSource {
 public:
  explicit DelayRecordingTime(VirtualTime& time) : _time(time) {}

  WallClock::time_point now() const override { return _time.now(); }
  SteadyClock::time_point monotonicNow() const override { return _time.monotonicNow(); }
  std::unique_ptr<Timer> createTimer() override { return _time.createTimer(); }
  QCoro::Task<void> delay(std::chrono::milliseconds duration) override {
    delays.push_back(duration);
    _due.push_back(_time.monotonicNow() + duration);
    return _time.delay(duration);
  }

  // How long until the soonest asked wait runs out; none when all have.
  std::optional<std::chrono::milliseconds> untilNextWaitEnds() const {
    std::optional<SteadyClock::time_point> soonest;
    for (const SteadyClock::time_point due : _due) {
      if (due > _time.monotonicNow() && (!soonest || due < *soonest)) soonest = due;
    }
    if (!soonest) return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(*soonest - _time.monotonicNow());
  }

  std::vector<std::chrono::milliseconds> delays;

 private:
  VirtualTime& _time;
  std::vector<SteadyClock::time_point> _due;
};

class SignInLoopbackTest : public AccountTestEnvOn<ApiLoopbackTest> {
 protected:
  void SetUp() override {
    AccountTestEnvOn::SetUp();
    start();
    ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}, .time = &clock});
  }

  // Lets the loop run until the client has asked for its `count`-th wait.
  bool untilWaits(std::size_t count) {
    return runLoopUntil([&] { return clock.delays.size() >= count; });
  }
  // Lets the loop run until `task` has ended, then answers its value.
  template <class T>
  T finished(QCoro::Task<T>& task) {
    EXPECT_TRUE(runLoopUntilDone(task));
    return awaitTask(std::move(task));
  }

  DelayRecordingTime clock{time};
};

}  // namespace ostrel::ui::testing
