/*
 * Drives SupportDiagnostics through injected source functions and checks the plain-text report
 * line by line. FakeSources holds reference values and hands out lambdas that read its fields when
 * they are called, so a test changes a field and collects again. The fixture installs these
 * sources in SetUp and drops the override in TearDown. Table-driven cases reset the fake, apply
 * one change and compare only the report line whose key matches. Virtual time lets one test delay
 * the asynchronous sources and show that they overlap, and a second fixture runs the production
 * service reads against a stub pipe server and against no service at all.
 */
#include "ui/diagnostics/support_diagnostics.h"

#include <QDateTime>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "ui/desktop/testing/stub_pipe_server.h"
#include "ui/desktop/windows_service_channel.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/app_config.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using platform::device::WindowsDeviceInfo;
using testing::awaitTask;

// Converts a UTC QDateTime to a WallClock instant through milliseconds since the epoch, so the
// instant carries no sub-millisecond part.
WallClock::time_point at(const QDateTime& utc) { return WallClock::time_point(std::chrono::milliseconds(utc.toMSecsSinceEpoch())); }

// Fixed start of the virtual clock. The captured_utc line is formatted from the clock's current
// time, so it equals this instant unless a test moves the clock.
const WallClock::time_point kCapture = at(QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));

// Fake sources with the values of the reference report; each operation can
// be made to fail or to answer after a delay on virtual time.
struct FakeSources {
  // sources() passes this clock's address as the source time, and wait() delays on it, so one
  // advance both releases the waiting sources and moves the capture time.
  VirtualTime time{kCapture};
  // Zero keeps wait() off the clock; a positive value makes each of the four asynchronous sources
  // pause that long.
  std::chrono::milliseconds delay{0};
  // The part after the plus becomes the build in parentheses: this value yields "app: 1.4.2 (57)",
  // while "1.4.2" alone yields "(unknown)".
  std::optional<QString> productVersion = QStringLiteral("1.4.2+57");
  // The expected report shows build 22631 with this product name as Windows 11 Pro 23H2 (build
  // 22631), while build 19045 with a plain Windows 10 name keeps Windows 10.
  std::optional<WindowsDeviceInfo> device =
      WindowsDeviceInfo{22631, "23H2", "Professional", platform::device::WindowsProductName("Windows 10 Pro", 22631)};
  // Empty makes isRunning throw, which the report shows as "vpn_running: no" rather than as a
  // failed collection.
  std::optional<bool> running = true;
  // Generation 3 and type wifi become network_generation: 3 and physical_network: wifi.
  VpnNetworkState network{3, "wifi"};
  std::optional<QString> accountId = QStringLiteral("acc_42");
  std::optional<QString> userEmail = QStringLiteral("name@example.com");
  std::optional<QString> authMethod = QStringLiteral("email");
  // In the reference report these give device_blocked: no, device_tier: free, device_limit: 3,
  // config_available: yes and config_candidates: 2.
  SupportSessionFacts session{false, "free", 3, true, 2};
  // Counts diagnosticSync calls: collect leaves it at 0, and supportEmailUri raises it to 1.
  int syncs = 0;
  // Each asynchronous source appends its name before it waits, so the list shows which operations
  // began before any time passed.
  QStringList started;

  // Pauses on the virtual clock only for a positive delay, so the default sources never touch the
  // clock.
  QCoro::Task<void> wait() {
    if (delay > 0ms) {
      auto pause = time.delay(delay);
      co_await pause;
    }
  }

  // The lambdas capture this and read the fields when they are called. The FakeSources object must
  // therefore stay at the same address for as long as the returned sources are installed.
  SupportDiagnosticsSources sources() {
    SupportDiagnosticsSources s;
    // Each asynchronous source follows the same order: it records its start, waits, then throws
    // when its field is empty or answers with the value.
    s.productVersion = [this]() -> QCoro::Task<QString> {
      started << "package";
      auto pause = wait();
      co_await pause;
      if (!productVersion) throw std::runtime_error("no version resource");
      co_return *productVersion;
    };
    s.deviceInfo = [this]() -> QCoro::Task<WindowsDeviceInfo> {
      started << "device";
      auto pause = wait();
      co_await pause;
      if (!device) throw std::runtime_error("no registry");
      co_return *device;
    };
    // Fallback OS text. When device info cannot be read, it replaces the os line and device_model
    // reads windows.
    s.runtimeOsText = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); };
    s.isRunning = [this]() -> QCoro::Task<bool> {
      started << "running";
      auto pause = wait();
      co_await pause;
      if (!running) throw std::runtime_error("service_unavailable");
      co_return *running;
    };
    s.networkState = [this]() -> QCoro::Task<VpnNetworkState> {
      started << "network";
      auto pause = wait();
      co_await pause;
      co_return network;
    };
    // Only counts the call and answers at once.
    s.diagnosticSync = [this]() -> QCoro::Task<void> {
      ++syncs;
      co_return;
    };
    s.accountId = [this] { return accountId; };
    s.userEmail = [this] { return userEmail; };
    s.authMethod = [this] { return authMethod; };
    s.session = [this] { return session; };
    // Stands in for the version when the package version is unreadable or has nothing before the
    // plus: "+57" gives "app: 9.9.9 (99) (57)".
    s.versionLabel = [] { return QStringLiteral("9.9.9 (99)"); };
    s.time = &time;
    return s;
  }
};

class SupportDiagnosticsTest : public testing::QtAppTest {
 protected:
  // Installs the reference sources before each test; TearDown passes nullopt to drop the override,
  // so later tests see no fake.
  void SetUp() override { SupportDiagnostics::useSourcesForTests(fake.sources()); }
  void TearDown() override { SupportDiagnostics::useSourcesForTests(std::nullopt); }

  // The report of a collection over the fake sources as they are now.
  QString report() {
    // Reinstalls from the fake's current state before each collection. awaitTask then runs collect
    // to completion, and the full report is rendered.
    SupportDiagnostics::useSourcesForTests(fake.sources());
    return awaitTask(SupportDiagnostics::collect()).report();
  }
  // Collects a fresh report on every call and returns its first line that starts with the prefix.
  // When no line matches it returns an empty string, which then fails the comparison.
  QString line(const QString& prefix) {
    for (const QString& l : report().split('\n')) {
      if (l.startsWith(prefix)) return l;
    }
    return {};
  }

  FakeSources fake;
};

TEST_F(SupportDiagnosticsTest, ReportOfTheReferenceMachine) {
  const QStringList want{"Ostrel diagnostics",
                         "captured_utc: 2026-03-01T09:30:00.000Z",
                         "account_id: acc_42",
                         "account_email: name@example.com",
                         "auth_method: email",
                         "app: 1.4.2 (57)",
                         "platform: windows",
                         "os: Windows 11 Pro 23H2 (build 22631)",
                         QString::fromUtf8("device_model: PC \u00B7 Professional"),
                         "vpn_running: yes",
                         "physical_network: wifi",
                         "network_generation: 3",
                         "device_blocked: no",
                         "device_tier: free",
                         "device_limit: 3",
                         "config_available: yes",
                         "config_candidates: 2",
                         "local_pending_event_sample: 0"};
  // The report is exactly these lines joined by line feeds, with no trailing feed.
  EXPECT_EQ(report(), want.join('\n'));
  EXPECT_EQ(fake.syncs, 0);  // collect alone never syncs
}

TEST_F(SupportDiagnosticsTest, ReportLinesFollowTheirSources) {
  struct Case {
    const char* name;
    std::function<void(FakeSources&)> change;
    QString want;
  };
  // Each case names its change and the one line it expects; the other lines are not checked. A
  // clock moved by 1234 µs widens captured_utc from three fractional digits to six.
  const Case cases[] = {
      {"build 19045 keeps Windows 10",
       [](FakeSources& f) { f.device = WindowsDeviceInfo{19045, "22H2", "Professional", "Windows 10 Pro"}; },
       "os: Windows 10 Pro 22H2 (build 19045)"},
      {"empty edition", [](FakeSources& f) { f.device->editionId = " \t"; }, "device_model: PC"},
      {"build 0", [](FakeSources& f) { f.device->buildNumber = 0; }, "os: Windows 11 Pro 23H2"},
      {"no product name, no version",
       [](FakeSources& f) { f.device = WindowsDeviceInfo{0, "", "", ""}; }, "os: Windows"},
      {"unreadable device", [](FakeSources& f) { f.device.reset(); }, "os: Debian GNU/Linux 12 (bookworm)"},
      {"unreadable device model", [](FakeSources& f) { f.device.reset(); }, "device_model: windows"},
      {"no build part", [](FakeSources& f) { f.productVersion = "1.4.2"; }, "app: 1.4.2 (unknown)"},
      {"empty version", [](FakeSources& f) { f.productVersion = "+57"; }, "app: 9.9.9 (99) (57)"},
      {"unreadable package", [](FakeSources& f) { f.productVersion.reset(); }, "app: 9.9.9 (99) (unknown)"},
      {"no account id", [](FakeSources& f) { f.accountId.reset(); }, "account_id: unknown"},
      {"no service: running", [](FakeSources& f) { f.running.reset(); }, "vpn_running: no"},
      {"blocked", [](FakeSources& f) { f.session.deviceBlocked = true; }, "device_blocked: yes"},
      {"no configuration", [](FakeSources& f) { f.session.configAvailable = false; }, "config_available: no"},
      {"microseconds", [](FakeSources& f) { f.time.setNow(kCapture + 1234us); },
       "captured_utc: 2026-03-01T09:30:00.001234Z"},
  };
  for (const Case& c : cases) {
    // Assignment resets every field to the reference values while keeping the object's address.
    // The installed lambdas and the &time pointer therefore still refer to it.
    fake = FakeSources();
    c.change(fake);
    // The key is taken with its colon, up to the first colon only. For example, "os: Windows 10
    // Pro 22H2 (build 19045)" gives "os:", and the later colons inside a time value are never
    // reached.
    const QString prefix = c.want.left(c.want.indexOf(':') + 1);
    EXPECT_EQ(line(prefix), c.want) << c.name;
  }
}

TEST_F(SupportDiagnosticsTest, FreeTextsAreCleanedAndRedacted) {
  struct Case {
    const char* name;
    std::function<void(FakeSources&)> change;
    QString want;
  };
  // An identifier in the 8-4-4-4-12 hexadecimal layout; the cleaning replaces it with <id>.
  const QString uuid = "11111111-2222-3333-4444-555555555555";
  // One character outside the basic plane, stored as a surrogate pair of two UTF-16 units.
  const QString emoji = QString::fromUtf8("\U0001F600");
  // Each control character becomes one blank, so CR LF gives two. Values are cut to 160 UTF-16
  // units, and 159 units followed by a two-unit pair lose the whole pair rather than split it.
  // Links, identifiers, mail addresses and host names become placeholders, markup stays as text,
  // and a value that is blank after cleaning reads unknown.
  const Case cases[] = {
      {"controls", [](FakeSources& f) { f.authMethod = QString("a\r\nb\tc"); }, "auth_method: a  b c"},
      {"160 units", [](FakeSources& f) { f.userEmail = QString(188, 'n') + "@example.com"; },
       "account_email: " + QString(160, 'n')},
      {"pair left whole", [&](FakeSources& f) { f.accountId = QString(159, 'a') + emoji; },
       "account_id: " + QString(159, 'a')},
      {"link", [&](FakeSources& f) { f.authMethod = "vless://" + uuid + "@203.0.113.7:443#x"; }, "auth_method: <url>"},
      {"uuid", [&](FakeSources& f) { f.session.deviceTier = "x " + uuid; }, "device_tier: x <id>"},
      {"mail in a tier", [](FakeSources& f) { f.session.deviceTier = "mail name@example.com"; },
       "device_tier: mail <email>"},
      {"markup stays text", [](FakeSources& f) { f.session.deviceTier = "<b>pro</b>"; }, "device_tier: <b>pro</b>"},
      {"address in the account id", [](FakeSources& f) { f.accountId = "acc https://x.example/a?t=1"; },
       "account_id: acc <url>"},
      {"host in the os", [](FakeSources& f) { f.device->productName = "Windows at corp.example.com"; },
       "os: Windows at <host> 23H2 (build 22631)"},
      {"blank after cleaning", [](FakeSources& f) { f.session.deviceTier = "\n\t"; }, "device_tier: unknown"},
  };
  for (const Case& c : cases) {
    fake = FakeSources();
    c.change(fake);
    const QString prefix = c.want.left(c.want.indexOf(':') + 1);
    EXPECT_EQ(line(prefix), c.want) << c.name;
  }
  // The email line keeps the reference address unchanged, unlike a mail address found inside
  // another field.
  EXPECT_EQ(line("account_email:"), "account_email: name@example.com");  // shown on purpose
}

TEST_F(SupportDiagnosticsTest, AHugeValueIsReadWithinItsBoundAndLosesItsCutWord) {
  // A preference of a megabyte: its start is kept, and the word that the
  // bound cuts through cannot come back as the start of an address.
  fake.authMethod = QString("word ").repeated(200) + QString(1 << 20, 'x');
  // 200 copies of "word " make 1000 units, followed by 2^20 x's. The kept start is 32 copies, 32 ×
  // 5 = 160 units, with the trailing blank trimmed.
  EXPECT_EQ(line("auth_method:"), "auth_method: " + QString("word ").repeated(32).trimmed());
  // One word without a blank is cut like any long value, and an address
  // that long is still read as one.
  fake.authMethod = QString(1 << 20, 'x');
  // A single blank-free word of 2^20 units is cut to its first 160.
  EXPECT_EQ(line("auth_method:"), "auth_method: " + QString(160, 'x'));
  fake.authMethod = "https://x.example/" + QString(1 << 20, 'p');
  // The whole value is still recognized as a link and replaced, even though it runs far past the
  // 160-unit bound.
  EXPECT_EQ(line("auth_method:"), "auth_method: <url>");
}

TEST_F(SupportDiagnosticsTest, EventLinesOnlyInTheCopiedReport) {
  // Collects the reference snapshot, whose pending sample is 0, then adds one event by hand.
  SupportDiagnosticSnapshot snapshot = awaitTask(SupportDiagnostics::collect());
  // The reason holds a line feed, the network is empty, the engine flag is true and the node is an
  // IP address, so each of these shows up cleaned in the event line.
  snapshot.pendingEvents = {{"2026-03-01T09:29:00Z", "connect", "probe\nfailed", "", true, "xhttp", "203.0.113.7"}};
  const QString copied = snapshot.report();
  // The full report adds a lifecycle_events section after the count line. The reason's feed
  // becomes a blank, the empty network reads unknown, true reads yes, and the address becomes
  // <ip>.
  EXPECT_TRUE(copied.endsWith("local_pending_event_sample: 1\nlifecycle_events:\n"
                              "- 2026-03-01T09:29:00Z connect reason=probe failed network=unknown engine=yes "
                              "transport=xhttp node=<ip>"))
      << copied.toStdString();
  // report(false) keeps the event count line but leaves out the event lines.
  EXPECT_TRUE(snapshot.report(false).endsWith("local_pending_event_sample: 1"));

  // The mail link: prompt, twelve line feeds, label, report without events;
  // percent-decoding alone reads it, and no blank is a "+".
  const QUrl link = snapshot.emailUri("Describe the problem above this line.", "--- Technical details (please keep) ---");
  // The fully encoded form is what a mail client receives, and blanks must appear as %20 in it.
  const QString encoded = link.toString(QUrl::FullyEncoded);
  // Everything before the body: the scheme, the deployment's support address, and the subject with
  // its blank encoded as %20.
  const QString head = "mailto:" + DeploymentSettings::current().supportEmail + "?subject=Ostrel%20support&body=";
  ASSERT_TRUE(encoded.startsWith(head)) << encoded.toStdString();
  EXPECT_FALSE(encoded.contains('+'));
  // Percent-decoding the rest of the link must restore the body exactly, with no plus-to-blank
  // step.
  const QString body = QUrl::fromPercentEncoding(encoded.mid(head.size()).toUtf8());
  EXPECT_EQ(body, "Describe the problem above this line." + QString(12, '\n') +
                      "--- Technical details (please keep) ---\n" + snapshot.report(false));
  EXPECT_FALSE(body.contains("lifecycle_events:"));

  // A plus sign in the report stays a plus sign.
  snapshot.authMethod = "a+b c";
  const QString withPlus = snapshot.emailUri("p", "l").toString(QUrl::FullyEncoded);
  // Colon, blank and plus encode as %3A, %20 and %2B, so the plus survives decoding.
  EXPECT_TRUE(withPlus.contains("auth_method%3A%20a%2Bb%20c")) << withPlus.toStdString();
}

TEST_F(SupportDiagnosticsTest, TheFiveOperationsRunSideBySide) {
  // Each of the four asynchronous sources now waits one virtual second.
  fake.delay = 1s;
  SupportDiagnostics::useSourcesForTests(fake.sources());
  QCoro::Task<SupportDiagnosticSnapshot> collecting = SupportDiagnostics::collect();
  // collect() starts every asynchronous source, in this order, before its first suspension.
  EXPECT_EQ(fake.started, (QStringList{"package", "device", "running", "network"}));
  // Two steps totalling one second. If the sources ran one after another, one second would release
  // only the first of them.
  fake.time.advance(999ms);
  fake.time.advance(1ms);
  ASSERT_TRUE(collecting.isReady());  // all five within the one second
  const SupportDiagnosticSnapshot snapshot = awaitTask(std::move(collecting));
  // One second after the start, so the capture time is read after the sources have answered.
  EXPECT_EQ(snapshot.capturedUtc, "2026-03-01T09:30:01.000Z");
  // appVersion holds only the part before the plus; the build appears separately in the report
  // line.
  EXPECT_EQ(snapshot.appVersion, "1.4.2");
}

TEST_F(SupportDiagnosticsTest, SupportLinkStartsTheSyncAndPassesAFailureOn) {
  // Building the support link runs one diagnostic sync, which the counter shows.
  const QUrl link = awaitTask(SupportDiagnostics::supportEmailUri("P", "L"));
  EXPECT_EQ(fake.syncs, 1);
  EXPECT_EQ(link.scheme(), "mailto");
  EXPECT_EQ(link.path(), DeploymentSettings::current().supportEmail);
  EXPECT_EQ(QUrlQuery(link).queryItemValue("subject", QUrl::FullyDecoded), "Ostrel support");

  SupportDiagnosticsSources broken = fake.sources();
  // A throwing session source is not turned into a fallback line; the link task rethrows the same
  // exception type.
  broken.session = []() -> SupportSessionFacts { throw std::logic_error("Account used before init"); };
  SupportDiagnostics::useSourcesForTests(broken);
  EXPECT_THROW(awaitTask(SupportDiagnostics::supportEmailUri("P", "L")), std::logic_error);
}

// The production reads of the service, against a stub service and against none.
class SupportDiagnosticsServiceTest : public testing::QtAppTest {
 protected:
  // Runs once for the suite: the Qt app set-up first, then a temporary root, so production reads
  // find no real files.
  static void SetUpTestSuite() {
    testing::QtAppTest::SetUpTestSuite();
    testing::useTemporaryOstrelRoot();
  }
  void SetUp() override {
    // Production sources for the service and the device, with the account sources replaced by
    // fixed answers.
    SupportDiagnosticsSources s = SupportDiagnosticsSources::production();
    // The account is not under test here.
    s.accountId = [] { return std::optional<QString>("acc_42"); };
    s.userEmail = [] { return std::optional<QString>(); };
    s.authMethod = [] { return std::optional<QString>(); };
    s.session = [] { return SupportSessionFacts{}; };
    SupportDiagnostics::useSourcesForTests(s);
  }
  void TearDown() override { SupportDiagnostics::useSourcesForTests(std::nullopt); }
};

TEST_F(SupportDiagnosticsServiceTest, ReadsTheTunnelAndTheNetworkFromTheService) {
  // Listens on the pipe path that the production channel connects to.
  testing::StubPipeServer server(windowsServicePipePath());
  server.serve([](int fd, testing::StubPipeServer& s) {
    const QByteArray request = s.readRequest(fd);
    // A request naming isRunning gets true; any other request gets a network map with type
    // ethernet and generation 7.
    const QByteArray result = request.contains("\"isRunning\"") ? "true" : R"({"type":"ethernet","generation":7})";
    // Each reply is one JSON line with ok set and the value nested under result.
    testing::StubPipeServer::writeAll(fd, "{\"ok\":true,\"result\":" + result + "}\n");
  });
  const QString report = awaitTask(SupportDiagnostics::collect()).report();
  EXPECT_TRUE(report.contains("\nvpn_running: yes\nphysical_network: ethernet\nnetwork_generation: 7\n"))
      << report.toStdString();
  // The app line starts with the built package's version, whatever its build part.
  EXPECT_TRUE(report.contains("\napp: " + AppConfig::builtPackageInfo().version + " ("));
  EXPECT_TRUE(report.contains("\nplatform: windows\nos: ")) << report.toStdString();
}

TEST_F(SupportDiagnosticsServiceTest, WithoutAServiceTheFixedValuesStand) {
  // No stub server listens, so every service read fails and the report falls back to its fixed
  // values.
  const QString report = awaitTask(SupportDiagnostics::collect()).report();
  EXPECT_TRUE(report.contains("\nvpn_running: no\nphysical_network: unknown\nnetwork_generation: -1\n"))
      << report.toStdString();
  // No os-release under the temporary root: the runtime's own text.
  EXPECT_TRUE(report.contains("\ndevice_model: windows\n")) << report.toStdString();
}

}  // namespace
}  // namespace ostrel::ui
