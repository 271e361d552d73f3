// The configuration check runs on every start, reload and core restart; the
// plan split runs once per core child. Both on the builder's typical ~4 KiB
// document.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "service/coreconf/coreconf.h"
#include "service/tunnet/plan.h"

namespace {

std::string Typical() {
  std::ifstream in(OSTREL_CORECONF_TYPICAL, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void BM_Transform(benchmark::State& state) {
  const std::string config = Typical();
  for (auto _ : state) {
    auto r = ostrel::coreconf::Transform(config, "eth0");
    if (!r) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r->line.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(config.size()));
}
BENCHMARK(BM_Transform);

void BM_TransformThenSplit(benchmark::State& state) {
  const auto t = ostrel::coreconf::Transform(Typical(), "eth0");
  if (!t) {
    state.SkipWithError(t.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    auto r = ostrel::tunnet::Split(t->line);
    benchmark::DoNotOptimize(r->config.data());
  }
}
BENCHMARK(BM_TransformThenSplit);

}  // namespace

BENCHMARK_MAIN();
