// The checkup fetcher against heads at its bound (64 KiB): the longest time
// the event loop goes without turning while a fetch reads and hands over such
// a head ("longest_gap_ms", the largest over all runs of a shape, and
// "median_gap_ms" over the runs; goal: under 50 ms for every shape), beside
// the time of the whole fetch. The shapes: the
// most distinct names a head can hold (about 11,000), one name given again and
// again, and one field folded over thousands of lines; a short head for
// comparison.
//
// And the map the headers go into, set with thousands of distinct keys: the
// time per key at the largest size against the smallest (goal: within 2x,
// a map that searches for each key grows with the count).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

#include "ui/checkup/http_fetcher.h"
#include "ui/checkup/text_map.h"
#include "ui/tools/testing/hostile_http_server.h"

namespace {

using namespace std::chrono_literals;
using ostrel::ui::HttpResult;
using ostrel::ui::IoHttpFetcher;
using ostrel::ui::TextMap;
using ostrel::ui::tools::testing::HostileHttpServer;

// Just inside the bound, terminator excluded.
constexpr size_t kHeadBytes = 65500;

enum Shape { kShort, kDistinctNames, kOneNameRepeated, kFoldedLines };

// A whole reply: status line, Content-Length, header lines of the shape up to
// kHeadBytes, the head's end and a body of 2 bytes.
std::string replyOfShape(Shape shape) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  const auto fits = [&](const std::string& line) { return head.size() + line.size() <= kHeadBytes; };
  if (shape == kShort) {
    head += "Server: bench\r\n";
  } else if (shape == kDistinctNames) {
    // The shortest names first: base-36 numbers of one, two, three digits.
    for (int i = 0;; ++i) {
      const std::string line = QByteArray::number(i, 36).toStdString() + ":\r\n";
      if (!fits(line)) break;
      head += line;
    }
  } else if (shape == kOneNameRepeated) {
    while (fits("a: b\r\n")) head += "a: b\r\n";
  } else {
    head += "a: b\r\n";
    while (fits(" c\r\n")) head += " c\r\n";
  }
  return head + "\r\nok";
}

// The longest wait between two turns of the loop, read by a 1 ms timer.
class LoopGaps {
 public:
  LoopGaps() {
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { note(); });
    _since.start();
    _timer.start(1);
  }
  // Milliseconds, the wait still open included.
  double longest() {
    note();
    return static_cast<double>(_longest) / 1e6;
  }

 private:
  void note() {
    _longest = std::max(_longest, _since.nsecsElapsed());
    _since.restart();
  }

  QTimer _timer;
  QElapsedTimer _since;
  qint64 _longest = 0;
};

void BM_FetchHeadAtTheBound(benchmark::State& state) {
  const std::string reply = replyOfShape(static_cast<Shape>(state.range(0)));
  HostileHttpServer server([&reply](HostileHttpServer::Peer& peer) { peer.send(reply); });
  IoHttpFetcher fetcher;
  const QUrl url(server.url());
  std::vector<double> longestGaps;
  size_t names = 0;
  for (auto _ : state) {
    LoopGaps gaps;
    const HttpResult result = QCoro::waitFor(fetcher.fetch({url, {}, 10s, false}));
    longestGaps.push_back(gaps.longest());
    if (result.body != "ok") state.SkipWithError("the fetch did not get the body");
    names = result.headers.size();
  }
  std::sort(longestGaps.begin(), longestGaps.end());
  state.counters["longest_gap_ms"] = longestGaps.empty() ? 0 : longestGaps.back();
  // On a loaded machine a rare gap is the scheduler's; the median is the code's.
  state.counters["median_gap_ms"] = longestGaps.empty() ? 0 : longestGaps[longestGaps.size() / 2];
  state.counters["names"] = static_cast<double>(names);
  state.counters["head_bytes"] = static_cast<double>(reply.size() - 2);
}

void BM_TextMapSetDistinctKeys(benchmark::State& state) {
  std::vector<QString> keys;
  for (int i = 0; i < state.range(0); ++i) keys.push_back(QString::number(i, 36));
  const QString value = QStringLiteral("v");
  for (auto _ : state) {
    TextMap map;
    for (const QString& key : keys) map.set(key, value);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_FetchHeadAtTheBound)
    ->ArgName("shape")
    ->DenseRange(kShort, kFoldedLines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);
BENCHMARK(BM_TextMapSetDistinctKeys)->Arg(1000)->Arg(4000)->Arg(12000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
