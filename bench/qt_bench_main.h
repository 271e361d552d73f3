// The main of a benchmark of widgets: an offscreen application around Google
// Benchmark's own run; `setUp` runs once the application is made, `tearDown`
// after the run, while it still lives.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <functional>

namespace ostrel::bench {

inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<void()>& setUp = {},
                               const std::function<void()>& tearDown = {}) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (setUp) setUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (tearDown) tearDown();
  return 0;
}

}  // namespace ostrel::bench
