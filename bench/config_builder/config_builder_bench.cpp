// Every connect, failover and configuration sync builds the documents of the
// whole bundle afresh (the builder keeps no cache): here the active link's
// document and its four fallbacks of a five-link bundle, with tracker
// blocking, the RU preset and two split domains on.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/device/fake_device_source.h"
#include "platform/prefs/fake_backend.h"
#include "ui/account/account.h"
#include "ui/connection/config_builder.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/fake_secure_storage.h"
#include "ui/settings/settings.h"

namespace {

using namespace ostrel::ui;

// Five links with one account-wide UUID; the first is the one the account signs in with and builds
// as the active document, and BM_BuildBundle expects one fallback document per remaining entry,
// four here.
const QStringList kBundle{
    "vless://0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11@203.0.113.5:443?security=reality&sni=www.example.com"
    "&fp=chrome&pbk=Abc-_123Abc-_123Abc-_123Abc-_123Abc-_12&sid=6ba85179e30d4fc2&type=tcp"
    "&flow=xtls-rprx-vision#Frankfurt",
    "vless://0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11@203.0.113.6:443?security=reality&sni=www.example.com"
    "&pbk=Abc-_123Abc-_123Abc-_123Abc-_123Abc-_12&sid=6ba8&type=xhttp&path=%2Fx&xmc=3&xhr=300-600#Amsterdam",
    "vless://0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11@edge.example.net:8443?security=tls&type=xhttp"
    "&sni=edge.example.net&host=cdn.example.net&path=%2Fapi&mode=packet-up&xpi=30-900#Warsaw",
    "vless://0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11@203.0.113.8:2053?security=reality&sni=www.example.org"
    "&pbk=Abc-_123Abc-_123Abc-_123Abc-_123Abc-_12&flow=#Helsinki",
    "vless://0b6c1a52-7a7b-4a5e-9b1e-2f1f5b0c9d11@203.0.113.9:443?security=reality&sni=www.example.com"
    "&pbk=Abc-_123Abc-_123Abc-_123Abc-_123Abc-_12&sid=01&type=tcp#Stockholm",
};

// Drives a coroutine task to its end on a nested event loop so that main can set up the account
// step by step; any exception ends the process, so no benchmark runs on a half-built account.
template <class T>
void runToEnd(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await task;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "set-up failed: %s\n", e.what());
      std::exit(1);
    }
    // The flag covers a task that finishes before the loop starts: quit() would then come before
    // exec() and the loop would never return.
    done = true;
    loop.quit();
  };
  auto runner = run();
  if (!done) loop.exec();
}

// Each iteration builds the whole bundle afresh, active document first and then the fallbacks, as
// a connect or failover does.
void BM_BuildBundle(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    const QString active = buildCoreConfig(kBundle[0]);
    const QStringList fallbacks = buildFallbackCoreConfigs(kBundle[0]);
    // A mismatch means the account set-up in main did not store the bundle, so timing would
    // measure the wrong work.
    if (fallbacks.size() != kBundle.size() - 1) {
      state.SkipWithError("the account does not hold the bundle");
      break;
    }
    // Reset every iteration, so the counter is the size of one bundle in UTF-16 units, not a
    // running total.
    bytes = active.size();
    for (const QString& document : fallbacks) bytes += document.size();
    benchmark::DoNotOptimize(active.constData());
  }
  state.counters["documents"] = static_cast<double>(kBundle.size());
  state.counters["bytes_per_bundle"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildBundle);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A signed-in account over in-memory stores, holding the bundle.
  Preferences::useBackend(std::make_shared<ostrel::platform::prefs::FakeBackend>());
  testing::FakeSecureStorage storage;
  Account::setUpForTests({.deviceSource = std::make_shared<ostrel::platform::device::FakeDeviceSource>()});
  // Order matters: init before login, login before the bundle is saved, and the settings after, so
  // every build sees blocking, the RU preset and both split domains.
  runToEnd(Account::init());
  runToEnd(Account::login("acc-1", kBundle[0], false, 3, "pro", "email", "token"));
  runToEnd(Account::saveConfigBundle(kBundle[0], kBundle));
  runToEnd(Account::setCountry("RU"));
  Settings::blockTrackers.setValue(true);
  Settings::splitLocalDirect.setValue(true);
  Settings::splitDomains.setValue({"example.org", "news.example.net"});

  benchmark::Initialize(&argc, argv);
  // Stray arguments end the run with status 1 before any benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
