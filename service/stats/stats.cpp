/*
 * Turns the proxy core's metrics JSON into a Snapshot and caches it. Parse decodes the
 * "stats.outbound" tree. Reader::Read serves the cached Snapshot under one mutex and calls its
 * Fetcher at most once per TTL. HTTPFetcher wraps an HttpClient GET that accepts only 2xx answers
 * and caps the body. A failed fetch or an unreadable document leaves the last Snapshot in place.
 */
#include "service/stats/stats.h"

#include <cstdint>

#include "common/json.h"
#include "common/json_fields.h"

namespace ostrel::stats {
namespace {

struct Counters {
  int64_t uplink = 0;
  int64_t downlink = 0;
};

Status DecodeCounters(const json::Value& v, Counters& c) {
  return json::DecodeFields(v, {json::Bind("uplink", c.uplink), json::Bind("downlink", c.downlink)});
}

}  // namespace

// Clamps a negative counter to zero; Parse applies it to every value it returns.
int64_t nonNeg(int64_t n) { return n < 0 ? 0 : n; }

Result<Snapshot> Parse(std::string_view document) {
  auto doc = json::Parse(document);
  if (!doc) return Fail(doc.error());
  // Every outbound's counters are decoded (a malformed one fails the
  // document), but only "proxy" and "block" are used.
  Counters proxy, block;
  auto take_outbound = [&](const json::Value& v) -> Status {
    if (v.IsNull()) return {};
    if (!v.IsObject()) return Fail(Err("metrics: outbound is not an object"));
    for (const auto& [tag, value] : v.AsObject()) {
      Counters c;
      if (auto s = DecodeCounters(value, c); !s) return s;
      // Tags compare exactly, so an entry tagged "Proxy" is decoded but not used.
      if (tag == "proxy") proxy = c;
      if (tag == "block") block = c;
    }
    return {};
  };
  auto take_stats = [&](const json::Value& v) -> Status {
    return json::DecodeFields(v, {json::Field{"outbound", take_outbound}});
  };
  if (auto s = json::DecodeFields(*doc, {json::Field{"stats", take_stats}}); !s) return Fail(s.error());
  // Both halves are at most INT64_MAX, so their sum can overflow: saturate.
  const int64_t up = nonNeg(block.uplink), down = nonNeg(block.downlink);
  // Example: uplink INT64_MAX and downlink 1 makes up > INT64_MAX - 1 true, so the result
  // saturates at INT64_MAX instead of wrapping.
  const int64_t blocked = up > INT64_MAX - down ? INT64_MAX : up + down;
  return Snapshot{nonNeg(proxy.uplink), nonNeg(proxy.downlink), blocked};
}

Reader::Reader(Fetcher fetch, std::chrono::nanoseconds ttl, const Clock* clock)
    : fetch_(std::move(fetch)), ttl_(ttl), clock_(clock ? clock : &SystemClock::Get()) {}

SteadyTime Reader::now() const { return clock_->Now(); }

Snapshot Reader::Read(const Context& ctx) {
  std::lock_guard lock(mu_);
  const SteadyTime t = now();
  // The cache is fresh while less than one TTL has passed. With a 1 s TTL, a read at 999 ms is
  // served from the cache and one at 1000 ms fetches.
  if (has_last_ && t - last_at_ < ttl_) return last_;
  // The time is stamped before the fetch, so a failed fetch is not tried again until another TTL
  // has passed. When nothing has been cached yet, a failure returns the zero Snapshot.
  last_at_ = t;
  has_last_ = true;
  if (!fetch_) return last_;
  auto body = fetch_(ctx);
  if (!body) return last_;
  auto snap = Parse(*body);
  if (!snap) return last_;
  last_ = *snap;
  return last_;
}

void Reader::Reset() {
  std::lock_guard lock(mu_);
  last_ = Snapshot{};
  last_at_ = SteadyTime{};
  has_last_ = false;
}

Fetcher HTTPFetcher(std::string url, std::shared_ptr<HttpClient> client) {
  return [url = std::move(url), client = std::move(client)](const Context& ctx) -> Result<std::string> {
    auto resp = client->Get(ctx, url);
    if (!resp) return Fail(resp.error());
    if ((*resp)->StatusCode() < 200 || (*resp)->StatusCode() > 299) {
      return Fail(Err("metrics endpoint returned " + (*resp)->Status()));
    }
    return (*resp)->ReadBody(kMaxMetricsBody);
  };
}

Fetcher MetricsFetcher() {
  return HTTPFetcher(std::string(kMetricsURL), std::make_shared<HttpClient>(kMetricsTimeout));
}

}  // namespace ostrel::stats
