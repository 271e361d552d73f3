// The UI's reading of wide JSON (backend answers, messages, the preferences
// file): the time per member stays flat from 1,000 to 200,000 members when
// reading is linear. ordered_json's own parser looks every key up among the
// members before it, which is quadratic: 80,000 members took 13 s.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "ui/foundation/json.h"

namespace {

using ostrel::ui::Json;

// {"k0":"v0","k1":"v1",...}: every key distinct.
std::string WideObject(int64_t members) {
  std::string s = "{";
  for (int64_t i = 0; i < members; i++) s += fmt::format("{}\"k{}\":\"v{}\"", i ? "," : "", i, i % 10);
  return s + "}";
}

// {"AT":{"code":"AT","n":0},...}: a wide object of small objects, as a
// locations answer or the message statistics hold them.
std::string WideObjectOfObjects(int64_t members) {
  std::string s = "{";
  for (int64_t i = 0; i < members; i++) s += fmt::format("{}\"c{}\":{{\"code\":\"c{}\",\"n\":{}}}", i ? "," : "", i, i, i);
  return s + "}";
}

void PerMember(benchmark::State& state) {
  state.counters["members"] = static_cast<double>(state.range(0));
  state.counters["per_member"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseWideObject(benchmark::State& state) {
  const std::string doc = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::ui::parseJson(doc));
  PerMember(state);
}
BENCHMARK(BM_ParseWideObject)->RangeMultiplier(2)->Range(1'000, 200'000)->Unit(benchmark::kMillisecond);

void BM_ParseWideObjectOfObjects(benchmark::State& state) {
  const std::string doc = WideObjectOfObjects(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::ui::parseJson(doc));
  PerMember(state);
}
BENCHMARK(BM_ParseWideObjectOfObjects)->RangeMultiplier(4)->Range(1'000, 200'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
