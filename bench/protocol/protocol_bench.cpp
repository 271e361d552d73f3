// Decoding a typical start request and encoding its answer, and reading the
// largest line the pipe accepts.
#include <benchmark/benchmark.h>

#include "service/protocol/protocol.h"

namespace {

using namespace ostrel;

// Builds a start request whose config string is padded with outbound entries until it reaches 4000
// characters, then closed with a last entry, so the decoder sees a config of realistic size;
// insertion key order writes method before params.
std::string StartLine() {
  std::string config = R"({"inbounds":[{"type":"tun","name":"x","mtu":1400}],"outbounds":[)";
  while (config.size() < 4000) {
    config += R"({"protocol":"vless","settings":{"vnext":[{"address":"node.example","port":443}]}},)";
  }
  config += R"({"protocol":"freedom"}]})";
  json::Value params = json::Value::MakeObject();
  params.Set("config", json::Value(config));
  params.Set("fallbacks", json::Value(json::Array{}));
  params.Set("connectRequestRecorded", json::Value(true));
  json::Value req = json::Value::MakeObject();
  req.Set("method", json::Value("start"));
  req.Set("params", params);
  return json::Write(req, json::KeyOrder::Insertion);
}

// Each iteration decodes the line, decodes its start params, wraps the config in a ConfigResult
// with id 1 and encodes a success response; the decoded results are dereferenced unchecked, so the
// line must stay a valid start request.
void BM_DecodeStartEncodeResponse(benchmark::State& state) {
  const std::string line = StartLine();
  for (auto _ : state) {
    auto req = protocol::DecodeRequest(line);
    auto params = protocol::DecodeStart(req->Params);
    protocol::ConfigResult result{1, params->Config};
    benchmark::DoNotOptimize(protocol::EncodeResponse(protocol::Success(result.ToJson())));
  }
  // Throughput counts only the request line, not the encoded response.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_DecodeStartEncodeResponse);

void BM_ReadLine4MiB(benchmark::State& state) {
  // A payload of exactly kMaxMessage bytes plus its newline, with kMaxMessage also passed as the
  // limit; a fresh StringReader each iteration starts reading from the beginning again.
  const std::string data = std::string(protocol::kMaxMessage, 'a') + "\n";
  for (auto _ : state) {
    StringReader src(data);
    benchmark::DoNotOptimize(protocol::ReadLine(src, protocol::kMaxMessage));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ReadLine4MiB);

}  // namespace

BENCHMARK_MAIN();
