/*
 * Tests the checkup configuration and two helpers it relies on. A config derives its API host,
 * port and public-address URL from `apiBase`. Built-in public endpoints give way to the ones named
 * in the deployment settings in force when the config is built. `checkupErrorText` turns any
 * captured exception into a short text. The pinned roots match digests computed from the system CA
 * store. `withDeadline` settles on whichever comes first of a value, a failure or a timer on
 * virtual time.
 */
#include "ui/checkup/checkup_config.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <stdexcept>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/network_checker.h"
#include "ui/checkup/with_deadline.h"
#include "ui/records/deployment_settings.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/timeout_exception.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// The cases show that an explicit port wins over the scheme's default (https gives 443), and that
// trailing slashes of the base path are dropped before `/api/tools/ip` is appended: `/v1//`
// becomes `/v1/api/tools/ip`.
TEST(CheckupConfigTest, DerivesHostPortAndPublicAddressUrlFromTheApiBase) {
  const struct {
    const char* base;
    const char* host;
    int port;
    const char* publicIP;
  } cases[] = {
      {"https://api.example.net", "api.example.net", 443, "https://api.example.net/api/tools/ip"},
      {"https://h.example:8443/v1//", "h.example", 8443, "https://h.example:8443/v1/api/tools/ip"},
      {"http://127.0.0.1:8080/", "127.0.0.1", 8080, "http://127.0.0.1:8080/api/tools/ip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    CheckupConfig config;
    config.apiBase = QUrl(c.base);
    EXPECT_EQ(config.apiHost(), c.host);
    EXPECT_EQ(config.apiPort(), c.port);
    EXPECT_EQ(config.publicIPUrl().toString(), c.publicIP);
  }
  // A relative base has no host of its own, yet `apiHost` must still return something non-empty.
  CheckupConfig hostless;
  hostless.apiBase = QUrl("/relative");
  EXPECT_FALSE(hostless.apiHost().isEmpty());

  // These three expectations fix the budget's results: 1 s and 1 s give 5 s, 1.5 s and 0.5 s give
  // 4.5 s, and 7 s and 0.5 s give just the 0.5 s.
  EXPECT_EQ(CheckupConfig::budget(1s, 1s), 5s);
  EXPECT_EQ(CheckupConfig::budget(1500ms, 500ms), 4500ms);
  EXPECT_EQ(CheckupConfig::budget(7s, 500ms), 500ms);

  // Equality looks at the URL only: the same URL with an expected status of 204 or 200 counts as
  // equal.
  EXPECT_EQ((CaptiveEndpoint{QUrl("http://a/x"), 204}), (CaptiveEndpoint{QUrl("http://a/x"), 200}));
  EXPECT_NE((CaptiveEndpoint{QUrl("http://a/x"), 204}), (CaptiveEndpoint{QUrl("http://b/x"), 204}));

  // `withPath` returns a copy that carries the path, and the original context keeps none.
  CheckupContext context{false, hostless, std::nullopt};
  EXPECT_EQ(context.via(), "local_network");
  EXPECT_TRUE(context.withPath(PathSnapshot{}).path.has_value());
  EXPECT_FALSE(context.path.has_value());
}

TEST(CheckupConfigTest, PublicEndpointsAreBuiltInUnlessTheDeploymentNamesThem) {
  const CheckupConfig builtIn;
  ASSERT_EQ(builtIn.dohEndpoints.size(), 2u);
  EXPECT_EQ(builtIn.dohEndpoints[0].host(), "1.1.1.1");
  EXPECT_EQ(builtIn.ipv6TraceUrl.host(), "2606:4700:4700::1111");
  EXPECT_EQ(builtIn.captiveEndpoints[0].url.scheme(), "http");
  // The streamed text is the reason an empty URL is expected.
  EXPECT_TRUE(builtIn.systemResolverUrl.isEmpty()) << "the machine's own resolver";

  DeploymentSettings standins;
  standins.checkupDohOverride = {"https://127.0.0.1:7/dns-query", "https://127.0.0.1:7/resolve"};
  standins.checkupCaptiveOverride = {"https://127.0.0.1:7/generate_204", "https://127.0.0.1:8/generate_204"};
  standins.checkupIpv6TraceOverride = "https://127.0.0.1:7/cdn-cgi/trace";
  standins.checkupSystemResolverOverride = "https://127.0.0.1:7/system-resolver";
  // The overrides are read when a `CheckupConfig` is constructed. So the config built between
  // `putInForce` and `restoreDefaults` keeps them, and restoring before the assertions keeps a
  // failed expectation from leaving them in force for later tests.
  DeploymentSettings::putInForce(standins);
  const CheckupConfig config;
  DeploymentSettings::restoreDefaults();
  EXPECT_EQ(config.dohEndpoints, (std::vector<QUrl>{QUrl("https://127.0.0.1:7/dns-query"), QUrl("https://127.0.0.1:7/resolve")}));
  ASSERT_EQ(config.captiveEndpoints.size(), 2u);
  EXPECT_EQ(config.captiveEndpoints[1].url, QUrl("https://127.0.0.1:8/generate_204"));
  // An overriding captive URL expects status 204.
  EXPECT_EQ(config.captiveEndpoints[1].expectedStatus, 204);
  EXPECT_EQ(config.ipv6TraceUrl, QUrl("https://127.0.0.1:7/cdn-cgi/trace"));
  EXPECT_EQ(config.systemResolverUrl, QUrl("https://127.0.0.1:7/system-resolver"));
}

// A `CheckupError` gives its code, and a `TimeoutException` gives `timeout`. Another standard
// exception gives its message cut to 120 characters (121 x's become 120). A thrown non-exception
// value such as an int still gives some non-empty text.
TEST(CheckupConfigTest, ErrorTextsAreShortCodes) {
  const auto text = [](auto failure) { return checkupErrorText(std::make_exception_ptr(failure)); };
  EXPECT_EQ(text(CheckupError("doh_unavailable")), "doh_unavailable");
  EXPECT_EQ(text(TimeoutException("took too long")), "timeout");
  const std::string long121(121, 'x');
  EXPECT_EQ(text(std::runtime_error(long121)), QString(120, 'x'));
  EXPECT_EQ(text(std::runtime_error("short")), "short");
  EXPECT_FALSE(checkupErrorText(std::make_exception_ptr(42)).isEmpty());
}

// SHA-256 of the certificate's SubjectPublicKeyInfo, base64.
QString spkiPin(const QString& pemFile) {
  QFile file(pemFile);
  // An unreadable file or an unparsable PEM yields an empty pin, which the caller's `ASSERT_FALSE`
  // reports.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray pem = file.readAll();
  BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  // The memory BIO is freed once the first certificate is parsed out of it; the certificate is
  // then freed on its own.
  BIO_free(bio);
  if (!certificate) return {};
  unsigned char* der = nullptr;
  // With `der` null, `i2d_X509_PUBKEY` allocates a buffer holding the DER of the whole
  // SubjectPublicKeyInfo, and that buffer must go back through `OPENSSL_free`.
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  X509_free(certificate);
  // 32 digest bytes encode to 44 base64 characters, which is the length the pin test expects of
  // every pin.
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), digestLength).toBase64());
}

TEST(CheckupConfigTest, PinnedRootsAreTheDigestsOfTheNamedRoots) {
  const auto pins = CheckupConfig::defaultPinnedRoots();
  std::vector<QString> names;
  for (const auto& [pin, name] : pins) {
    names.push_back(name);
    // 44 characters is the base64 length of a 32-byte SHA-256 digest.
    EXPECT_EQ(pin.size(), 44);
  }
  EXPECT_EQ(names, (std::vector<QString>{"ISRG Root X1", "ISRG Root X2", "ISRG Root YE", "ISRG Root YR", "GTS Root R1",
                                         "GTS Root R2", "GTS Root R3", "GTS Root R4"}));

  const QString store = "/usr/share/ca-certificates/mozilla/";
  // Without the system CA files, only the names and lengths above are checked.
  if (!QFile::exists(store + "ISRG_Root_X1.crt")) GTEST_SKIP() << "ca-certificates is not installed";
  for (const char* name : {"ISRG Root X1", "ISRG Root X2", "GTS Root R1", "GTS Root R2", "GTS Root R3", "GTS Root R4"}) {
    SCOPED_TRACE(name);
    // A name maps to a file by replacing spaces with underscores, so "GTS Root R1" reads
    // `GTS_Root_R1.crt`; only these six roots are checked against files.
    const QString pin = spkiPin(store + QString(name).replace(' ', '_') + ".crt");
    ASSERT_FALSE(pin.isEmpty());
    EXPECT_EQ(pins.value(pin), QString(name));
  }
}

// Runs `withDeadline` on a `VirtualTime` clock that the test advances by hand, with -1 as the
// timeout value.
class WithDeadlineTest : public testing::QtAppTest {
 protected:
  QCoro::Task<int> guarded(PendingResult<int> gate, std::chrono::milliseconds limit,
                           std::function<int(std::exception_ptr)> onError = {}) {
    // The lambda holds a copy of `gate`, and the copy waits on the same pending result that the
    // test completes or fails.
    return withDeadline<int>(time, limit, [gate] { return gate.result(); }, [] { return -1; }, std::move(onError));
  }

  VirtualTime time;
};

TEST_F(WithDeadlineTest, TheFirstOfValueFailureAndTimerSettles) {
  {  // The value first; the timer is cancelled.
    PendingResult<int> gate;
    auto task = guarded(gate, 1s);
    time.advance(999ms);
    EXPECT_FALSE(task.isReady());
    gate.complete(5);
    ASSERT_TRUE(task.isReady());
    // No wake-up is left pending, so the timer was cancelled once the value arrived.
    EXPECT_EQ(time.pendingWakeUps(), 0);
    EXPECT_EQ(awaitTask(std::move(task)), 5);
  }
  {  // The timer first; the later value is dropped.
    PendingResult<int> gate;
    auto task = guarded(gate, 1s);
    time.advance(999ms);
    EXPECT_FALSE(task.isReady());
    // The timer fires at exactly the limit, 999 ms plus 1 ms.
    time.advance(1ms);
    ASSERT_TRUE(task.isReady());
    gate.complete(5);
    EXPECT_EQ(awaitTask(std::move(task)), -1);
  }
  {  // A negative limit counts as zero.
    PendingResult<int> gate;
    auto task = guarded(gate, -5s);
    // Advancing by zero is enough to fire the timer.
    time.advance(0ms);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(awaitTask(std::move(task)), -1);
  }
  {  // A failure: the error producer's value, or the timeout value without one.
    PendingResult<int> gate;
    // Neither task is ready before the failures, because no time is advanced.
    auto withProducer = guarded(gate, 1s, [](std::exception_ptr) { return 7; });
    PendingResult<int> other;
    auto withoutProducer = guarded(other, 1s);
    gate.fail(std::make_exception_ptr(std::runtime_error("boom")));
    other.fail(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(awaitTask(std::move(withProducer)), 7);
    EXPECT_EQ(awaitTask(std::move(withoutProducer)), -1);
  }
}

TEST_F(WithDeadlineTest, ATaskThatThrowsAtOnceAndAProducerThatThrows) {
  // The factory throws before returning a task. The failure still reaches `onError`, which matches
  // the text `at once` and gives 9 without any time passing.
  auto thrown = withDeadline<int>(
      time, 1s, []() -> QCoro::Task<int> { throw std::runtime_error("at once"); }, [] { return -1; },
      [](std::exception_ptr failure) { return checkupErrorText(failure) == "at once" ? 9 : 0; });
  ASSERT_TRUE(thrown.isReady());
  EXPECT_EQ(awaitTask(std::move(thrown)), 9);

  PendingResult<int> gate;
  // When the timeout producer itself throws, the task rethrows that exception on await instead of
  // giving a value.
  auto failing = withDeadline<int>(
      time, 1s, [gate] { return gate.result(); }, []() -> int { throw CheckupError("producer"); });
  time.advance(1s);
  ASSERT_TRUE(failing.isReady());
  try {
    awaitTask(std::move(failing));
    ADD_FAILURE() << "expected the producer's failure";
  } catch (const CheckupError& error) {
    EXPECT_EQ(error.code(), "producer");
  }
}

}  // namespace
}  // namespace ostrel::ui
