// The real desktop program on a home-screen profile (consent given, onboarded,
// signed in) with the real service, on a virtual X display, beside a bare Qt
// window started the same way, in pairs:
//   start → first home frame, start → home frame with its texts (and each as a
//   multiple of the bare window's start → first frame);
//   idle on the home screen: CPU share of one core over 10 s, visible changes
//   per second, resident memory, against the bare window;
//   the pet's animation after a tap on the connect button: CPU share over
//   3 s and the longest gap between two changed pictures of the scene in the
//   first 1.2 s (the jump, where something moves in every frame).
// Goals: both starts ≤ 1.5× the bare window; idle ≤ 3 % of one core; the
// animation ≤ 20 % of one core and no gap over 32 ms; resident memory ≤ 1.5×
// the bare window. At the end a table of every figure beside its goal.
// Skipped where Xvfb is missing.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

// The figures of this run by name, for the table at the end.
std::map<std::string, double>& Figures() {
  static std::map<std::string, double> figures;
  return figures;
}

std::uint32_t At(const std::vector<std::uint32_t>& p, int x, int y) { return p[static_cast<std::size_t>(y) * kWidth + x]; }

// The scene fills the top of the home screen: a home frame shows its blue
// sea there (a window not yet drawn is black, the toolkit's grey or the page
// colour).
bool IsHomeFrame(const std::vector<std::uint32_t>& p) {
  int sea = 0;
  for (int y = 10; y < 300; y += 20) {
    for (int x = 10; x < kWidth; x += 20) {
      const std::uint32_t c = At(p, x, y);
      const int r = c >> 16 & 0xFF, b = c & 0xFF;
      sea += b > 150 && b > r + 25;
    }
  }
  return sea >= 20;
}

// A home frame with ink in the title band: the status title is drawn.
bool HasTitle(const std::vector<std::uint32_t>& p) {
  if (!IsHomeFrame(p)) return false;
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

// The bare window drawn: its page colour in the middle of the window.
bool AnyFrame(const std::vector<std::uint32_t>& p) { return At(p, kWidth / 2, 40) == kPageColor; }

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
    static bool started = [] {
      held() = std::make_unique<Bench>();
      if (!held()->Start()) held().reset();
      return true;
    }();
    (void)started;
    return held().get();
  }
  // Ends the display and the service before the program ends (else the
  // display outlives it).
  static void Release() { held().reset(); }
  static std::string error;

  // A started program and its window.
  struct Run {
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    xcb_window_t window = 0;
    std::vector<std::uint32_t> last;  // the picture that ended the last wait
  };

  Run Launch(bool bare) {
    Run run;
    run.process = std::make_unique<QProcess>();
    auto environment = display_.ProgramEnvironment(home_);
    environment.insert("OSTREL_ROOT", QString::fromStdString(root_));
    run.process->setProcessEnvironment(environment);
    run.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.clock.start();
    // OSTREL_BENCH_WRAP: a command the desktop program runs under, to see
    // where its time and memory go ("perf record -g -o /tmp/p.data").
    QStringList command = QProcess::splitCommand(QString::fromLocal8Bit(qgetenv("OSTREL_BENCH_WRAP")));
    if (bare) command.clear();
    command << QString::fromUtf8(bare ? OSTREL_BARE_WINDOW : OSTREL_PROGRAM);
    run.process->start(command.takeFirst(), command);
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
          run.last = pixels;
          Dump(pixels, title);
          return run.clock.nsecsElapsed() / 1e6;
        }
      }
      QThread::usleep(1000);
    }
    return -1;
  }

  // With OSTREL_BENCH_DUMP set to a folder, the picture that ended each wait,
  // as "<folder>/<title>-<n>.ppm", to look at what was measured.
  static void Dump(const std::vector<std::uint32_t>& pixels, const char* title) {
    static int count = 0;
    const QByteArray folder = qgetenv("OSTREL_BENCH_DUMP");
    if (folder.isEmpty()) return;
    std::ofstream out(folder.toStdString() + "/" + title + "-" + std::to_string(count++) + ".ppm", std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (std::uint32_t p : pixels) out << char(p >> 16) << char(p >> 8 & 0xFF) << char(p & 0xFF);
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

  // A left click at (x, y) of the window through the display's XTEST
  // extension: the pointer really moves there and presses, as a user's would
  // (the toolkit reads the pointer through XInput 2 and passes over clicks
  // sent to the window as events). False where the display has no XTEST.
  bool Click(const Run& run, int x, int y) {
    xcb_connection_t* connection = display_.connection();
    XReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, run.window, display_.root(), x, y), nullptr));
    if (!at) return false;
    static xcb_extension_t xtest = {"XTEST", 0};
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(connection, &xtest);
    if (present == nullptr || !present->present) return false;
    // XTEST's FakeInput request (minor 2): a motion, a press and a release.
    constexpr std::uint8_t kMotion = XCB_MOTION_NOTIFY, kPress = XCB_BUTTON_PRESS, kRelease = XCB_BUTTON_RELEASE;
    for (const std::uint8_t type : {kMotion, kPress, kRelease}) {
      struct FakeInput {
        std::uint8_t major = 0, minor = 0;
        std::uint16_t length = 0;
        std::uint8_t type, detail;
        std::uint8_t pad0[2] = {};
        std::uint32_t time = XCB_CURRENT_TIME;
        xcb_window_t root;
        std::uint8_t pad1[8] = {};
        std::int16_t rootX, rootY;
        std::uint8_t pad2[7] = {};
        std::uint8_t device = 0;
      } request{};
      static_assert(sizeof(FakeInput) == 36);
      request.type = type;
      request.detail = type == kMotion ? 0 : 1;  // absolute motion; the left button
      request.time = XCB_CURRENT_TIME;
      request.root = display_.root();
      request.rootX = at->dst_x;
      request.rootY = at->dst_y;
      struct iovec parts[4] = {};
      parts[2].iov_base = &request;
      parts[2].iov_len = sizeof(request);
      xcb_protocol_request_t header = {2, &xtest, 2, 1};
      xcb_send_request(connection, 0, parts + 2, &header);
      xcb_flush(connection);
      QThread::msleep(40);
    }
    return xcb_connection_has_error(connection) == 0;
  }

  // Pixels of the rows [top, bottom) of the window.
  std::vector<std::uint32_t> Band(const Run& run, int top, int bottom) {
    xcb_connection_t* connection = display_.connection();
    XReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, run.window, 0, top, kWidth, bottom - top, ~0u),
        nullptr));
    if (!image) return {};
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    return {data, data + xcb_get_image_data_length(image.get()) / 4};
  }

  // The provider's hosts, for the next launch: a loopback port (a closed one
  // by default), so a run reaches no network.
  void PointHostsAt(int port) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const nlohmann::json hosts = {base, base};
    std::ofstream(fs::path(root_) / "etc" / "ostrel" / "deployment.json")
        << nlohmann::json{{"apiBases", hosts}, {"payloadProbeUrls", hosts}, {"cheapProbeUrls", hosts}}.dump();
  }

  static void Stop(Run& run) {
    run.process->terminate();
    if (!run.process->waitForFinished(10000)) {
      run.process->kill();
      run.process->waitForFinished(10000);
    }
  }

 private:
  static std::unique_ptr<Bench>& held() {
    static std::unique_ptr<Bench> bench;
    return bench;
  }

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
    fs::create_directories(fs::path(root_) / "etc" / "ostrel");
    PointHostsAt(9);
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
    // The first home frame may already show its texts.
    const double textsMs = HasTitle(o.last) ? frameMs : bench->WaitFor(o, "Ostrel", HasTitle);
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
  Figures()["bare_start_ms"] = bare / pairs;
  Figures()["home_texts_ms"] = texts / pairs;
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
    const std::string who = bare ? "bare_" : "home_";
    Figures()[who + "cpu"] = state.counters["cpu_percent_of_core"];
    Figures()[who + "rss_mb"] = state.counters["rss_mb"];
    Figures()[who + "changes_per_s"] = state.counters["changes_per_s"];
    Bench::Stop(run);
  }
}
void BM_IdleBare(benchmark::State& state) { Idle(state, true); }
void BM_IdleHome(benchmark::State& state) { Idle(state, false); }
BENCHMARK(BM_IdleBare)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleHome)->Iterations(1)->Unit(benchmark::kSecond);

// The connect button: the middle of the green circle in the window's middle
// column, below the title band.
std::optional<int> ConnectButtonY(const std::vector<std::uint32_t>& p) {
  int first = -1, last = -1;
  for (int y = kTitleBottom; y < kHeight; ++y) {
    const std::uint32_t c = At(p, kWidth / 2, y);
    const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    if (g > 150 && g > r + 60 && b > 100 && b < g) {
      if (first < 0) first = y;
      last = y;
    } else if (first >= 0 && y - last > 30) {
      break;
    }
  }
  if (first < 0) return std::nullopt;
  return (first + last) / 2;
}

// A loopback port that takes connections and never answers (the kernel
// completes them in the listen queue): an attempt to it stays in flight, as a
// real one does for its first seconds.
class SilentPort {
 public:
  SilentPort() {
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (_fd < 0 || bind(_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(_fd, SOMAXCONN) != 0 ||
        getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    _port = ntohs(address.sin_port);
  }
  ~SilentPort() {
    if (_fd >= 0) close(_fd);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return _port; }

 private:
  int _fd = -1;
  int _port = 0;
};

// A tap on the connect button, then the pet's jump and dig. The provider's
// hosts never answer, so the attempt stays in flight and the pet digs on (a
// closed port fails the attempt within the jump, and the pet then waits
// underground for 600 ms with nothing but the cloud moving).
void BM_TapAnimation(benchmark::State& state) {
  Bench* bench = Bench::Get();
  if (!bench) {
    state.SkipWithError(Bench::error.c_str());
    return;
  }
  SilentPort silent;
  if (silent.port() == 0) {
    state.SkipWithError("cannot listen on a loopback port");
    return;
  }
  bench->PointHostsAt(silent.port());
  struct Restore {
    Bench* bench;
    ~Restore() { bench->PointHostsAt(9); }
  } restore{bench};
  for (auto _ : state) {
    Bench::Run run = bench->Launch(false);
    if (bench->WaitFor(run, "Ostrel", HasTitle) < 0) {
      Bench::Stop(run);
      state.SkipWithError("the window did not show within 30 s");
      return;
    }
    QThread::sleep(2);
    const auto button = ConnectButtonY(run.last);
    if (!button) {
      Bench::Stop(run);
      state.SkipWithError("no connect button found");
      return;
    }
    const qint64 pid = run.process->processId();
    const long before = CpuTicks(pid);
    const std::vector<std::uint32_t> titleBefore = bench->Band(run, kTitleTop, kTitleBottom);
    if (!bench->Click(run, kWidth / 2, *button)) {
      Bench::Stop(run);
      state.SkipWithError("the display cannot click (no XTEST)");
      return;
    }
    // The scene's band, looked at as often as the display answers; the title
    // band now and then, to see that the tap started a connection.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::uint32_t> last = bench->Band(run, 0, 300);
    std::vector<double> changes;
    bool tapped = false;
    for (int look = 0; clock.elapsed() < 3000; ++look) {
      auto now = bench->Band(run, 0, 300);
      if (now != last) changes.push_back(clock.nsecsElapsed() / 1e6);
      last = std::move(now);
      if (!tapped && look % 20 == 0) tapped = bench->Band(run, kTitleTop, kTitleBottom) != titleBefore;
    }
    const long used = CpuTicks(pid) - before;
    if (!tapped) {
      Bench::Stop(run);
      state.SkipWithError("the tap did not start a connection (the status title never changed)");
      return;
    }
    // OSTREL_BENCH_TRACE: when each change was seen (ms after the tap), to
    // tell a stall from a stretch where nothing but the cloud moves.
    if (qEnvironmentVariableIsSet("OSTREL_BENCH_TRACE")) {
      for (const double at : changes) std::fprintf(stderr, "%.1f ", at);
      std::fprintf(stderr, "\n");
    }
    double gap = 0;
    for (std::size_t i = 1; i < changes.size() && changes[i] <= changes.front() + 1200; ++i) {
      gap = std::max(gap, changes[i] - changes[i - 1]);
    }
    state.counters["cpu_percent_of_core"] = 100.0 * used / sysconf(_SC_CLK_TCK) / 3.0;
    state.counters["longest_gap_ms"] = gap;
    state.counters["changes"] = double(changes.size());
    Figures()["tap_cpu"] = state.counters["cpu_percent_of_core"];
    Figures()["tap_gap_ms"] = gap;
    Bench::Stop(run);
  }
}
BENCHMARK(BM_TapAnimation)->Iterations(1)->Unit(benchmark::kSecond);

// Every figure beside its goal.
void PrintTable() {
  auto& f = Figures();
  auto has = [&f](const char* key) { return f.count(key) > 0; };
  std::printf("\n%-44s %-22s %s\n", "figure", "goal", "this run");
  if (has("home_texts_ms") && has("bare_start_ms")) {
    std::printf("%-44s %-22s %.1fx (%.0f vs %.0f ms)\n", "start -> home frame with its texts", "<= 1.5x bare",
                f["home_texts_ms"] / f["bare_start_ms"], f["home_texts_ms"], f["bare_start_ms"]);
  }
  if (has("home_cpu")) {
    std::printf("%-44s %-22s %.2f %% (bare %.2f %%; %.1f changes/s)\n", "idle home screen, CPU of one core", "<= 3 %",
                f["home_cpu"], f["bare_cpu"], f["home_changes_per_s"]);
  }
  if (has("tap_cpu")) {
    std::printf("%-44s %-22s %.1f %%, longest gap %.1f ms\n", "animation after a tap", "<= 20 %, gap <= 32 ms",
                f["tap_cpu"], f["tap_gap_ms"]);
  }
  if (has("home_rss_mb") && has("bare_rss_mb")) {
    std::printf("%-44s %-22s %.2fx (%.1f vs %.1f MB)\n", "resident memory on the home screen", "<= 1.5x bare",
                f["home_rss_mb"] / f["bare_rss_mb"], f["home_rss_mb"], f["bare_rss_mb"]);
  }
  std::printf("(the picker's open and rebuild: location_picker_bench, goal <= 50 ms each)\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintTable();
  Bench::Release();
  benchmark::Shutdown();
  return 0;
}
