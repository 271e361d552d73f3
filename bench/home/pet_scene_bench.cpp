// The pet scene's frame while the pet digs, in process and offscreen: the dug
// stroke grows in every frame, so every frame paints the whole scene (the
// animation after a tap on the home screen spends most of its time here).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "bench/qt_bench_main.h"
#include "ui/foundation/flag_font.h"
#include "ui/pet/pet_scene.h"

namespace {

void BM_DigFrame(benchmark::State& state) {
  ostrel::ui::PetScene scene;
  scene.resize(420, 302);
  ostrel::ui::PetSceneInputs in;
  in.streakCoins = 3;
  QImage target(scene.size(), QImage::Format_ARGB32_Premultiplied);
  scene.render(&target);  // the pictures decoded, the layers drawn once
  double progress = 0;
  for (auto _ : state) {
    progress = progress >= 0.9 ? 0.01 : progress + 0.002;
    in.digProgress = progress;
    scene.setInputs(in);
    scene.render(&target);
  }
}
BENCHMARK(BM_DigFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return ostrel::bench::RunWidgetBenchmarks(argc, argv, [] { ostrel::ui::registerFlagFont(); });
}
