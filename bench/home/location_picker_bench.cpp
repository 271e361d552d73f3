// The location picker with 200 offered locations: its first opening in the
// process (nothing of it made or drawn before: its fonts, glyphs and flag
// pictures cold), built, laid out, drawn as it starts to rise and drawn
// risen with the flags in view, a later opening as a sheet (built, laid out and drawn
// once) and its rebuild on a controller notice that changes what it shows.
// The home screen draws the offered locations' flags ahead on a worker once
// it knows them, long before a tap opens the picker: the fixture does so too,
// and waits for them outside the timing.
// Goal: at most 50 ms each. The first opening runs first and once: run the
// program whole (a filter that leaves it out measures warm openings only).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include "bench/qt_bench_main.h"
#include "ui/foundation/navigator.h"
#include "ui/foundation/observable.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/location_picker_sheet.h"
#include "ui/pet/location_row_delegate.h"
#include "ui/theme/pet_theme.h"

namespace {

using namespace ostrel::ui;

constexpr int kLocations = 200;

// 200 distinct two-letter codes: real ones first, then made-up ones, which
// the picker shows by their code.
ExitLocations offered(int recommendedFrom) {
  ExitLocations locations;
  locations.enabled = true;
  int made = 0;
  for (char a = 'A'; a <= 'Z' && made < kLocations; ++a) {
    for (char b = 'A'; b <= 'Z' && made < kLocations; b += 3) {
      ExitCountry country;
      country.code = QString(QChar(a)) + QChar(b);
      country.city = QStringLiteral("City %1").arg(made);
      country.status = made % 7 == 0 ? ExitCountryStatus::busy : ExitCountryStatus::ok;
      country.recommended = made >= recommendedFrom && made < recommendedFrom + 3;
      locations.countries.append(country);
      ++made;
    }
  }
  return locations;
}

struct PickerFixture {
  ostrel::ui::testing::TestNavigator nav;
  ObservableValue<int> changes{0};
  LocationPickerView view;

  PickerFixture() {
    applyPetTheme(&nav.navigator);
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    (void)nav.navigator.push(new QWidget);
    view.locations = offered(0);
    view.recents = {QStringLiteral("AD"), QStringLiteral("BG")};
    view.live = true;
    view.switchEnabled = true;
    LocationGlyphsAhead ahead;
    ahead.prepare(&nav.navigator, locationPickerSymbols(view));
    while (ahead.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle();
  }

  LocationPickerSheet* open() {
    auto* sheet = new LocationPickerSheet(
        {&changes}, [this] { return view; }, [](const QString&) {}, [] {});
    (void)nav.navigator.showModalBottomSheet(sheet, {.topRadius = 24, .maxHeightFactor = 0.85});
    settle();
    return sheet;
  }

  // Layout and one frame of the whole window, as the screen would draw it.
  void settle() {
    QCoreApplication::processEvents();
    nav.navigator.grab();
  }
};

void BM_PickerFirstOpen(benchmark::State& state) {
  PickerFixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.open());
    // Risen: the rows in view are drawn, their flags with them.
    f.nav.time.advance(std::chrono::milliseconds(400));
    f.settle();
  }
  state.counters["goal_ms"] = 50;
  state.counters["drawn"] = LocationRowDelegate::glyphsDrawn();
}
BENCHMARK(BM_PickerFirstOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PickerOpen(benchmark::State& state) {
  PickerFixture f;
  for (auto _ : state) {
    LocationPickerSheet* sheet = f.open();
    benchmark::DoNotOptimize(sheet);
    state.PauseTiming();
    f.nav.navigator.pop();
    f.nav.time.advance(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_PickerOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PickerRebuildOnNotice(benchmark::State& state) {
  PickerFixture f;
  (void)f.open();
  int round = 0;
  for (auto _ : state) {
    // A refresh that moves the recommendations: every row's place changes.
    f.view.locations = offered(++round % 50);
    f.changes.announce(f.changes.value() + 1);
    f.settle();
  }
  state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_PickerRebuildOnNotice)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return ostrel::bench::RunWidgetBenchmarks(argc, argv); }
