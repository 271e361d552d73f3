// The backend's messages:
//   the statistics of 80,000 message ids stored (goal: under 100 ms), and a
//   fetch whose answer lists 80,000 new ids (parsed, read, first sightings
//   stored). The answer's parse (as the API client reads it), its reading,
//   sighting and encoding run in workers: Time is the whole, CPU the UI
//   thread's part of it;
//   a message of a 200 KB title and a 1.2 MB body shown as a banner and as a
//   dialog: built, laid out and drawn once (goal: within 50 ms each);
//   the dialog of a message whose button label is 200 KB, open: one frame
//   of it, the pointer moving over its button, laid out and drawn (goal:
//   within 50 ms, every frame while it is open).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <memory>
#include <string>

#include "bench/qt_bench_main.h"
#include "platform/prefs/fake_backend.h"
#include "ui/api/api_client.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/messages/message_center.h"
#include "ui/pet/offer_dialog.h"
#include "ui/pet/promo_banner.h"
#include "ui/theme/pet_theme.h"

namespace {

using namespace ostrel::ui;

constexpr int kIds = 80'000;

// The messages answer with `count` ids, as the backend writes it (~1.3 MB at 80k).
std::string answerText(int count) {
  std::string text = R"({"segment":"s","bucket":"b","messages":[)";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += R"({"id":"msg-)" + std::to_string(i) + R"(","type":"banner"})";
  }
  return text + "]}";
}

std::unique_ptr<MessageCenter> centerOver(const std::string& answer) {
  Preferences::useBackend(std::make_shared<ostrel::platform::prefs::FakeBackend>());
  return std::make_unique<MessageCenter>(
      TimeSource::system(),
      [answer](QString) -> QCoro::Task<std::optional<Json>> {
        auto read = ApiClient::_decodeJsonObjectAside(QString::fromStdString(answer));
        co_return co_await read;
      },
      [] { return QStringLiteral("tok"); });
}

void BM_MessagesPersist80k(benchmark::State& state) {
  auto center = centerOver(answerText(kIds));
  (void)QCoro::waitFor(center->fetch());
  for (auto _ : state) QCoro::waitFor(center->_persist());
  state.counters["ids"] = double(center->stats().size());
  state.counters["goal_ms"] = 100;
}
BENCHMARK(BM_MessagesPersist80k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MessagesFetch80kNewIds(benchmark::State& state) {
  const std::string answer = answerText(kIds);
  state.counters["answer_kb"] = double(answer.size()) / 1024;
  for (auto _ : state) {
    state.PauseTiming();
    auto center = centerOver(answer);
    state.ResumeTiming();
    benchmark::DoNotOptimize(QCoro::waitFor(center->fetch()));
  }
}
BENCHMARK(BM_MessagesFetch80kNewIds)->Unit(benchmark::kMillisecond)->MinTime(1.0);

AppMessage bigMessage(const QString& type) {
  AppMessage m;
  m.id = QStringLiteral("big");
  m.type = type;
  m.title = QStringLiteral("Sale now ").repeated(200'000 / 9);
  m.body = QStringLiteral("Half price for you ").repeated(1'200'000 / 19);
  m.ctaLabel = QStringLiteral("Get");
  return m;
}

void BM_BigMessageBanner(benchmark::State& state) {
  const AppMessage message = bigMessage(QStringLiteral("banner"));
  QWidget window;
  applyPetTheme(&window);
  auto* box = new QHBoxLayout(&window);
  window.resize(380, 200);
  window.show();
  for (auto _ : state) {
    auto* banner = PromoBanner::forMessage(message, {}, TimeSource::system());
    box->addWidget(banner);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
    state.PauseTiming();
    delete banner;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_BigMessageBanner)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BigMessageDialog(benchmark::State& state) {
  const AppMessage message = bigMessage(QStringLiteral("modal"));
  ostrel::ui::testing::TestNavigator nav;
  applyPetTheme(&nav.navigator);
  new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
  nav.navigator.resize(420, 720);
  nav.navigator.show();
  auto* page = new QWidget;
  (void)nav.navigator.push(page);
  for (auto _ : state) {
    (void)showOfferModal(page, message, nav.time);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(nav.navigator.grab());
    state.PauseTiming();
    nav.navigator.pop();
    nav.time.advance(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_BigMessageDialog)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BigLabelDialogFrame(benchmark::State& state) {
  AppMessage message = bigMessage(QStringLiteral("modal"));
  message.ctaLabel = QStringLiteral("Take the offer ").repeated(200'000 / 15);
  ostrel::ui::testing::TestNavigator nav;
  applyPetTheme(&nav.navigator);
  new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
  nav.navigator.resize(420, 720);
  nav.navigator.show();
  auto* page = new QWidget;
  (void)nav.navigator.push(page);
  (void)showOfferModal(page, message, nav.time);
  QCoreApplication::processEvents();
  QWidget* cta = nav.navigator.findChild<QWidget*>(QStringLiteral("offer-cta"));
  bool inside = false;
  for (auto _ : state) {
    // In and out of the button: its hover look changes, so it lays out and draws again.
    inside = !inside;
    QEvent event(inside ? QEvent::Enter : QEvent::Leave);
    if (cta) QCoreApplication::sendEvent(cta, &event);
    if (cta) cta->updateGeometry();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(nav.navigator.grab());
  }
  state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_BigLabelDialogFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return ostrel::bench::RunWidgetBenchmarks(argc, argv, {}, [] { Preferences::useBackend(nullptr); });
}
