// The proxy core's traffic counters, read from its metrics listener and
// cached so that frequent polls cost at most one request per TTL.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/context.h"
#include "common/err.h"
#include "service/stats/http_client.h"

namespace ostrel::stats {

struct Snapshot {
  int64_t Up = 0;
  int64_t Down = 0;
  int64_t Blocked = 0;
  bool operator==(const Snapshot&) const = default;
};

// Returns the bytes of the metrics document.
using Fetcher = std::function<Result<std::string>(const Context&)>;

// Reads the "proxy" and "block" counters of a metrics document.
Result<Snapshot> Parse(std::string_view document);

int64_t nonNeg(int64_t n);

class Reader {
 public:
  // `clock` (the system clock when null) must outlive the reader.
  Reader(Fetcher fetch, std::chrono::nanoseconds ttl, const Clock* clock = nullptr);

  // The cached counters, fetched anew when older than the TTL. Never fails:
  // a failed fetch keeps the last good reading for one more TTL.
  Snapshot Read(const Context& ctx);

  // Forgets the last reading; the next Read fetches at once.
  void Reset();

 private:
  SteadyTime now() const;

  Fetcher fetch_;
  std::chrono::nanoseconds ttl_;
  const Clock* clock_;
  std::mutex mu_;  // held through a whole Read, fetch included
  Snapshot last_;
  SteadyTime last_at_{};
  bool has_last_ = false;
};

inline constexpr std::string_view kMetricsURL = "http://127.0.0.1:8087/debug/vars";
inline constexpr std::chrono::milliseconds kMetricsTimeout{750};
inline constexpr size_t kMaxMetricsBody = 4 * 1024 * 1024;

// GETs `url` with `client`; a status outside 2xx is the error
// "metrics endpoint returned <status>"; the body is read up to 4 MiB.
Fetcher HTTPFetcher(std::string url, std::shared_ptr<HttpClient> client);

// The service's fetcher: kMetricsURL, 750 ms for the whole exchange, a new
// connection each time, no proxy, redirects not followed.
Fetcher MetricsFetcher();

}  // namespace ostrel::stats
