// The real desktop program on a home-screen profile (consent given, onboarded,
// signed in) with the real service, on a virtual X display, beside a bare Qt
// window started the same way, in pairs:
//   start → first home frame, start → home frame with its texts (and each as a
//   multiple of the bare window's start → first frame);
//   idle on the home screen: CPU share of one core over 10 s, visible changes
//   per second, resident memory, against the bare window.
// Goals: both starts ≤ 1.5× the bare window; idle ≤ 3 % of one core; resident
// memory ≤ 1.5× the bare window. Skipped where Xvfb is missing.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "platform/plugins/secure_storage/encrypted_file_store.h"
#include "tests/runner/virtual_display.h"
#include "tests/service/service_process.h"

namespace {

namespace fs = std::filesystem;
using ostrel::testing::VirtualDisplay;
using ostrel::testing::XReply;

constexpr int kWidth = 420;
constexpr int kHeight = 720;
constexpr std::uint32_t kPageColor = 0xF4F9FC;
// The status title's band on the home screen (below the 302 px scene).
constexpr int kTitleTop = 312, kTitleBottom = 350, kTitleLeft = 60, kTitleRight = 360;

std::uint32_t At(const std::vector<std::uint32_t>& p, int x, int y) { return p[static_cast<std::size_t>(y) * kWidth + x]; }

// The scene fills the top of the home screen: a home frame has no page colour there.
bool IsHomeFrame(const std::vector<std::uint32_t>& p) {
  int scene = 0;
  for (int x = 10; x < kWidth; x += 40) scene += At(p, x, 150) != kPageColor && At(p, x, 150) != 0xFFFFFF;
  return scene >= 8;
}

// Ink in the title band: the status title is drawn.
bool HasTitle(const std::vector<std::uint32_t>& p) {
  int ink = 0;
  for (int y = kTitleTop; y < kTitleBottom; ++y) {
    for (int x = kTitleLeft; x < kTitleRight; ++x) {
      const std::uint32_t c = At(p, x, y);
      const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
      ink += std::min({r, g, b}) < 150;
    }
  }
  return ink > 80;
}

bool AnyFrame(const std::vector<std::uint32_t>& p) { return !p.empty(); }

// Clock ticks of CPU the process used, user and system.
long CpuTicks(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) { stime = std::stol(field); break; }
  }
  return utime + stime;
}

double RssMb(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

class Bench {
 public:
  static Bench* Get() {
    static Bench* bench = [] {
      auto* b = new Bench;
      if (!b->Start()) {
        delete b;
        return static_cast<Bench*>(nullptr);
      }
      return b;
    }();
    return bench;
  }
  static std::string error;

  // A started program and its window.
  struct Run {
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    xcb_window_t window = 0;
  };

  Run Launch(bool bare) {
    Run run;
    run.process = std::make_unique<QProcess>();
    auto environment = display_.ProgramEnvironment(home_);
    environment.insert("OSTREL_ROOT", QString::fromStdString(root_));
    run.process->setProcessEnvironment(environment);
    run.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.clock.start();
    run.process->start(QString::fromUtf8(bare ? OSTREL_BARE_WINDOW : OSTREL_PROGRAM), {});
    run.process->waitForStarted(10000);
    return run;
  }

  // Milliseconds from the start until the window's pixels satisfy `done`; -1 after 30 s.
  double WaitFor(Run& run, const char* title, bool (*done)(const std::vector<std::uint32_t>&)) {
    while (run.clock.elapsed() < 30000) {
      if (run.window == 0) {
        if (auto id = display_.FindViewable(title)) run.window = *id;
      }
      if (run.window != 0) {
        const auto pixels = Pixels(run.window);
        if (pixels.size() == static_cast<std::size_t>(kWidth) * kHeight && done(pixels)) {
          return run.clock.nsecsElapsed() / 1e6;
        }
      }
      QThread::usleep(1000);
    }
    return -1;
  }

  // Changes of the window's picture per second over `seconds`, looked at 100 times a second.
  double ChangesPerSecond(const Run& run, int seconds) {
    std::vector<std::uint32_t> last = Pixels(run.window);
    int changes = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
      QThread::msleep(10);
      auto now = Pixels(run.window);
      if (now != last) ++changes;
      last = std::move(now);
    }
    return changes / static_cast<double>(seconds);
  }

  static void Stop(Run& run) {
    run.process->terminate();
    if (!run.process->waitForFinished(10000)) {
      run.process->kill();
      run.process->waitForFinished(10000);
    }
  }

 private:
  bool Start() {
    if (!VirtualDisplay::Available()) return Fail("no Xvfb on this machine");
    tmp_.emplace("ostrel-home-bench");
    home_ = fs::path(tmp_->path()) / "home";
    root_ = (fs::path(tmp_->path()) / "root").string();
    fs::create_directories(home_ / "config" / "ostrel");
    fs::create_directories(home_ / "data" / "ostrel");
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::replace);
    if (!SeedProfile()) return false;
    ostrel::e2e::SeedPhysicalNetwork(root_);
    service_.emplace(root_);
    std::string why;
    if (!display_.Start(1280, 1024, &why)) return Fail(why);
    return true;
  }

  // A user who gave consent, went through onboarding and is signed in.
  bool SeedProfile() {
    nlohmann::json prefs = {{"consentDecided", true}, {"onboarded", true}, {"loggedIn", true}};
    std::ofstream(home_ / "config" / "ostrel" / "preferences.json") << prefs.dump();
    nlohmann::json session = {{"version", 1},          {"token", "bench-session"}, {"config", ""},
                              {"candidates", nlohmann::json::array()}, {"device_tier", "free"}, {"device_limit", 1}};
    ostrel::platform::plugins::EncryptedFileStore store(QString::fromStdString((home_ / "data" / "ostrel").string()));
    if (!store.Write(QStringLiteral("ostrel.session.secrets.v1"), QString::fromStdString(session.dump()))) {
      return Fail("cannot write the session to the secure store");
    }
    return true;
  }

  std::vector<std::uint32_t> Pixels(xcb_window_t window) {
    xcb_connection_t* connection = display_.connection();
    XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, kWidth, kHeight, ~0u), nullptr));
    const std::size_t count = static_cast<std::size_t>(kWidth) * kHeight;
    if (!image || image->depth != 24 || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * 4) {
      return {};
    }
    std::vector<std::uint32_t> pixels(count);
    std::memcpy(pixels.data(), xcb_get_image_data(image.get()), count * 4);
    for (auto& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }

  static bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  std::optional<ostrel::testing::TempDir> tmp_;
  fs::path home_;
  std::string root_;
  std::optional<ostrel::e2e::ServiceRun> service_;
  VirtualDisplay display_;
};
std::string Bench::error;

// One pair per iteration: the bare window, then the desktop program. The
// iteration's time is the program's start → home frame with its texts.
void BM_StartPair(benchmark::State& state) {
  Bench* bench = Bench::Get();
  if (!bench) {
    state.SkipWithError(Bench::error.c_str());
    return;
  }
  double bare = 0, frame = 0, texts = 0;
  int pairs = 0;
  for (auto _ : state) {
    Bench::Run b = bench->Launch(true);
    const double bareMs = bench->WaitFor(b, "Bare", AnyFrame);
    Bench::Stop(b);
    Bench::Run o = bench->Launch(false);
    const double frameMs = bench->WaitFor(o, "Ostrel", IsHomeFrame);
    const double textsMs = bench->WaitFor(o, "Ostrel", HasTitle);
    Bench::Stop(o);
    if (bareMs < 0 || frameMs < 0 || textsMs < 0) {
      state.SkipWithError("a window did not show its frame within 30 s");
      return;
    }
    state.SetIterationTime(textsMs / 1000.0);
    bare += bareMs, frame += frameMs, texts += textsMs, ++pairs;
  }
  state.counters["bare_ms"] = bare / pairs;
  state.counters["home_frame_ms"] = frame / pairs;
  state.counters["home_texts_ms"] = texts / pairs;
  state.counters["frame_x_bare"] = frame / bare;
  state.counters["texts_x_bare"] = texts / bare;
}
BENCHMARK(BM_StartPair)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// Idle: 2 s to settle, then 10 s of CPU; the changes of the picture over 3 s.
void Idle(benchmark::State& state, bool bare) {
  Bench* bench = Bench::Get();
  if (!bench) {
    state.SkipWithError(Bench::error.c_str());
    return;
  }
  for (auto _ : state) {
    Bench::Run run = bench->Launch(bare);
    if (bench->WaitFor(run, bare ? "Bare" : "Ostrel", bare ? AnyFrame : HasTitle) < 0) {
      Bench::Stop(run);
      state.SkipWithError("the window did not show within 30 s");
      return;
    }
    QThread::sleep(2);
    const qint64 pid = run.process->processId();
    const long before = CpuTicks(pid);
    QThread::sleep(10);
    const long used = CpuTicks(pid) - before;
    state.counters["cpu_percent_of_core"] = 100.0 * used / sysconf(_SC_CLK_TCK) / 10.0;
    state.counters["rss_mb"] = RssMb(pid);
    state.counters["changes_per_s"] = bench->ChangesPerSecond(run, 3);
    Bench::Stop(run);
  }
}
void BM_IdleBare(benchmark::State& state) { Idle(state, true); }
void BM_IdleHome(benchmark::State& state) { Idle(state, false); }
BENCHMARK(BM_IdleBare)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleHome)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
