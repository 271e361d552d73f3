// Decoding wide objects: the time per member stays flat as the member count
// grows when decoding is linear. Also the widest request line the pipe
// accepts and a counters document with very many outbound tags.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "common/json.h"
#include "service/protocol/protocol.h"
#include "service/stats/stats.h"

namespace {

using namespace ostrel;

// {"k0":0,"k1":1,...}: `members` small members, every key distinct.
std::string WideObject(int64_t members) {
  std::string s = "{";
  for (int64_t i = 0; i < members; i++) s += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i % 10);
  return s + "}";
}

void PerMember(benchmark::State& state, int64_t members) {
  state.counters["members"] = static_cast<double>(members);
  state.counters["per_member"] =
      benchmark::Counter(static_cast<double>(members), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_DecodeObject(benchmark::State& state) {
  const std::string doc = WideObject(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(json::Parse(doc));
  PerMember(state, state.range(0));
}
BENCHMARK(BM_DecodeObject)->Arg(10'000)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

// A request line of the largest size read, all of it one params object of
// small members, decoded as the pipe server and the method decoder do.
void BM_DecodeRequest4MiB(benchmark::State& state) {
  std::string line = R"({"method":"setSettings","params":{)";
  int64_t members = 0;
  while (true) {
    std::string member = fmt::format("{}\"k{}\":{}", members ? "," : "", members, members % 10);
    if (line.size() + member.size() + 2 > protocol::kMaxMessage) break;
    line += member;
    members++;
  }
  line += "}}";
  for (auto _ : state) {
    auto req = protocol::DecodeRequest(line);
    benchmark::DoNotOptimize(protocol::DecodeSetSettings(req->Params));
  }
  PerMember(state, members);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_DecodeRequest4MiB)->Unit(benchmark::kMillisecond);

// The counters document of a configuration with 125,000 outbound tags.
void BM_CountersDocument(benchmark::State& state) {
  std::string doc = R"({"stats":{"outbound":{)";
  for (int64_t i = 0; i < state.range(0); i++) {
    doc += fmt::format("{}\"tag{}\":{{\"uplink\":{},\"downlink\":{}}}", i ? "," : "", i, i * 3, i * 7);
  }
  doc += "}}}";
  for (auto _ : state) benchmark::DoNotOptimize(stats::Parse(doc));
  PerMember(state, state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CountersDocument)->Arg(125'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
