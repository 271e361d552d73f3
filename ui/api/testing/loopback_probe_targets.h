// Test support: the four targets of the tunnel probes as loopback stubs (two
// connectivity checks, two payload origins) and the answers a payload origin
// gives, healthy or with one thing wrong. Plain HTTP on 127.0.0.1; the probe
// code is the same as for the HTTPS targets of production. Test code only;
// link OpenSSL::SSL.
//
//   LoopbackProbeTargets targets;            // after ApiClient::setUpForTests
//   targets.install();
//   targets.origin1.always("GET", kPayloadProbePath, payloadOriginReply());
//   targets.check1.always("GET", kCheapProbePath, LoopbackReply{204, {}, {}});
#pragma once

#include <QByteArray>
#include <optional>

#include "ui/api/testing/loopback_backend.h"
#include "ui/api/vpn_health_probe.h"
#include "ui/foundation/crypto.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui::testing {

// A body of `size` bytes in which no stretch of repeats hides a lost piece.
inline QByteArray payloadProbeBody(qsizetype size = kProbePayloadBytes) {
  QByteArray body(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return body;
}

// The digest header value of the healthy body.
inline QByteArray payloadProbeDigest() { return sha256Hex(payloadProbeBody()).toLatin1(); }

// A payload origin's answer: status 200, a declared length of 98 304 and the
// healthy body's digest unless told otherwise. A body of another length goes
// out chunked beside that declared length, so the probe reads all of it;
// `digest` none sends no digest header; `headers` come after it.
inline LoopbackReply payloadOriginReply(QByteArray body = payloadProbeBody(),
                                        std::optional<QByteArray> digest = payloadProbeDigest(),
                                        HeaderList headers = {}) {
  if (digest) headers.prepend({"x-ostrel-probe-sha256", *digest});
  LoopbackReply reply{200, std::move(headers), std::move(body)};
  reply.declaredLength = kProbePayloadBytes;
  return reply;
}

// A payload origin's answer held back: no head until `head` opens; with
// `body`, only the first `bodyBeforeGate` bytes until it opens (then the rest,
// or the cut of `cutBodyAt`).
inline LoopbackReply gated(LoopbackReply reply, std::shared_ptr<LoopbackGate> head,
                           std::shared_ptr<LoopbackGate> body = nullptr, qsizetype bodyBeforeGate = 0) {
  reply.headGate = std::move(head);
  reply.bodyGate = std::move(body);
  reply.bodyBeforeGate = bodyBeforeGate;
  return reply;
}

class LoopbackProbeTargets {
 public:
  // Points the deployment's probe targets at these stubs; call it after
  // ApiClient::setUpForTests, which replaces the deployment settings.
  void install() {
    DeploymentSettings settings = DeploymentSettings::current();
    settings.cheapProbeOverride = {check1.base() + kCheapProbePath, check2.base() + kCheapProbePath};
    settings.payloadProbeOverride = {origin1.base() + kPayloadProbePath, origin2.base() + kPayloadProbePath};
    DeploymentSettings::overrideForTests(std::move(settings));
  }

  // Every check answers `first` / `second`, every origin `first` / `second`.
  void answerChecks(LoopbackReply first, LoopbackReply second) {
    check1.always("GET", kCheapProbePath, std::move(first));
    check2.always("GET", kCheapProbePath, std::move(second));
  }
  void answerOrigins(LoopbackReply first, LoopbackReply second) {
    origin1.always("GET", kPayloadProbePath, std::move(first));
    origin2.always("GET", kPayloadProbePath, std::move(second));
  }

  // Connections of the four stubs still open.
  int openConnections() {
    return check1.openConnections() + check2.openConnections() + origin1.openConnections() +
           origin2.openConnections();
  }

  LoopbackBackend check1, check2, origin1, origin2;
};

}  // namespace ostrel::ui::testing
