/*
 * Checks the shared probe pieces against fixed cases. It covers the verdict's clamping and its
 * integrity-failure rule, the deadline chosen for a share link, and what closing a probe's own
 * HTTP client does. The verdict tests build values through the helper below and compare one
 * accessor at a time. The client test needs a Qt application before it makes any network request.
 */
#include "ui/api/vpn_health_probe.h"

#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// Builds a failed payload verdict with zero elapsed time, so cases differ only in reason and byte
// count.
VpnHealthProbeResult failed(const char* reason, qint64 bytes) {
  return VpnHealthProbeResult({.ok = false, .kind = "payload", .bytesRead = bytes, .failureReason = reason});
}

TEST(VpnHealthProbeResultTest, ClampsElapsedTimeAndTheBytesOfAFailure) {
  const VpnHealthProbeResult late({.ok = true, .kind = "payload", .bytesRead = 200000, .elapsedMs = 12000});
  EXPECT_EQ(late.elapsedMs(), 10000);
  EXPECT_EQ(late.bytesRead(), 200000) << "only a failure's bytes are clamped";
  // 200 000 bytes of a failure clamp down to the cap of 131 073, and a negative count rises to 0.
  EXPECT_EQ(failed("io", 200000).bytesRead(), 131073);
  EXPECT_EQ(failed("io", -5).bytesRead(), 0);
  EXPECT_EQ(VpnHealthProbeResult({.ok = false, .elapsedMs = -1}).elapsedMs(), 0);

  // copyWith keeps kind, bytes and reason but clamps the new time: 20 000 ms becomes 10 000, while
  // 250 stays as given.
  const VpnHealthProbeResult copy = failed("timeout", 7).copyWith(20000);
  EXPECT_EQ(copy, VpnHealthProbeResult({.ok = false, .kind = "payload", .bytesRead = 7, .elapsedMs = 10000,
                                        .failureReason = "timeout"}));
  EXPECT_EQ(failed("timeout", 7).copyWith(250).elapsedMs(), 250);
}

TEST(VpnHealthProbeResultTest, IntegrityFailureIsAWrongBodyOrABodyCutShort) {
  struct Case {
    const char* reason;
    qint64 bytes;
    bool integrity;
  };
  // A length or digest failure counts even with zero bytes; a time-out or I/O failure counts only
  // after at least one byte; a cancellation never counts, even with bytes.
  const Case cases[] = {
      {"body_length", 0, true},     {"digest_mismatch", 98304, true}, {"timeout", 1, true},
      {"timeout", 0, false},        {"io", 4096, true},               {"io", 0, false},
      {"status", 0, false},         {"cancelled", 500, false},        {"content_length", 0, false},
      {"unreachable", 0, false},    {"digest_header", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failed(c.reason, c.bytes).isPayloadIntegrityFailure(), c.integrity) << c.reason << " " << c.bytes;
  }
}

TEST(VpnProbeDeadlineForLinkTest, TenSecondsOnlyForTlsOverXhttp) {
  struct Case {
    const char* link;
    std::chrono::milliseconds deadline;
  };
  // Matching ignores case, "reality" is not TLS, "type" is read before "network", and an
  // unparseable port or empty link falls back to 2 s.
  const Case cases[] = {
      {"vless://id@h?security=TLS&network=XHTTP", 10s},
      {"vless://id@h:443?security=tls&type=xhttp#name", 10s},
      {"vless://id@h?security=reality&type=xhttp", 2s},
      {"vless://id@h?security=tls&type=tcp&network=xhttp", 2s},  // "type" wins over "network"
      {"vless://id@h?security=tls", 2s},
      {"vless://id@h:x?security=tls&type=xhttp", 2s},  // does not parse
      {"", 2s},
  };
  for (const Case& c : cases) EXPECT_EQ(vpnProbeDeadlineForLink(c.link), c.deadline) << c.link;
}

TEST(ProbeHttpClientTest, CloseAbortsWhatIsRunningAndRefusesMore) {
  // A Qt application must exist before the network client is made.
  testing::qtApp();
  ProbeHttpClient client;
  // The request cannot have finished before close() runs on this same turn.
  QNetworkReply* reply = client.get(QNetworkRequest(QUrl("http://127.0.0.1:9/x")));
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(client.requestsStarted(), 1);
  client.close();
  EXPECT_TRUE(reply->isFinished());
  EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
  EXPECT_TRUE(client.isClosed());
  EXPECT_EQ(client.get(QNetworkRequest(QUrl("http://127.0.0.1:9/x"))), nullptr);
  // The reply belongs to the caller, so the test deletes it.
  delete reply;
}

}  // namespace
}  // namespace ostrel::ui
