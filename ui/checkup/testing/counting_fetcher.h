// Test support: the live fetcher, counting the exchanges that have started and
// ended. A check that returns on its first answer leaves the others running;
// a fixture waits for them before the fetcher and the clock they count on go.
#pragma once

#include "ui/checkup/http_fetcher.h"

namespace ostrel::ui::testing {

class CountingFetcher : public HttpFetcher {
 public:
  explicit CountingFetcher(TimeSource& time) : _inner(time) {}
  QCoro::Task<HttpResult> fetch(HttpRequestSpec spec) override {
    ++started;
    auto fetching = _inner.fetch(std::move(spec));
    try {
      HttpResult result = co_await fetching;
      ++ended;
      co_return result;
    } catch (...) {
      ++ended;
      throw;
    }
  }
  int started = 0;
  int ended = 0;

 private:
  IoHttpFetcher _inner;
};

}  // namespace ostrel::ui::testing
