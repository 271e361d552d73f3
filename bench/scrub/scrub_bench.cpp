// Scrubbing stays linear on the worst lines the proxy core can write: one
// megabyte without a blank, and one megabyte packed with addresses.
#include <string>

#include <benchmark/benchmark.h>

#include "service/logscrub/logscrub.h"

namespace {

// One mebibyte, 1 << 20 = 1,048,576 bytes, the length every benchmark line is cut to.
constexpr size_t kLine = 1 << 20;

// Appends the piece until the string reaches kLine, then truncates; reserving one extra piece
// covers the last append's overshoot, so the buffer is not reallocated. A 3-byte piece takes
// 349,526 appends, giving 1,048,578 bytes, and drops 2.
std::string Repeat(std::string_view piece) {
  std::string s;
  s.reserve(kLine + piece.size());
  while (s.size() < kLine) s += piece;
  s.resize(kLine);
  return s;
}

// Scrubs the same line with the same host name each iteration; throughput counts the whole line.
void Run(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ostrel::logscrub::Scrub(line, "node.example.net"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}

void BM_NoSpaces(benchmark::State& state) {
  // Static, so each line is built once and shared by all runs of its benchmark.
  static const std::string line = Repeat("aB3-_.x/9:");
  Run(state, line);
}

void BM_MixedAddresses(benchmark::State& state) {
  static const std::string line = Repeat(
      "https://api.example.com/v1?x=1 203.0.113.5:443 [2001:db8::1]:443 fe80::1%eth0 10:20:30 "
      "123e4567-e89b-12d3-a456-426614174000 cdn.node.example.net:8443 geoip.dat main.go:12 ");
  Run(state, line);
}

void BM_DottedRun(benchmark::State& state) {
  // Dotted and colon runs with no blank between them form one long token.
  static const std::string line = Repeat("a1.");
  Run(state, line);
}

void BM_ColonRun(benchmark::State& state) {
  static const std::string line = Repeat("1:");
  Run(state, line);
}

BENCHMARK(BM_NoSpaces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedAddresses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DottedRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColonRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
