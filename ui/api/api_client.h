// The one client of the provider's backend: two bases with a sticky choice
// between them, one send path with retry policies, whole-exchange time limits
// and client-side gates, lenient JSON decoding and the shared headers. Every
// endpoint goes through `_send`; a failed request never throws out of it, it
// answers none (or a status) and the endpoint maps that to its own result.
#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string_view>

#include "ui/api/api_backoff.h"
#include "ui/api/api_http.h"
#include "ui/api/provisioning_capability.h"
#include "ui/api/single_flight.h"
#include "ui/api/vpn_health_probe.h"
#include "ui/foundation/json.h"
#include "ui/foundation/time_source.h"
#include "ui/records/api_auth_results.h"
#include "ui/records/api_data_results.h"
#include "ui/records/pairing_results.h"
#include "ui/records/recovery_types.h"

namespace ostrel::ui {

enum class ApiRetryPolicy {
  never,       // one base only (unless swept): the backend may have acted on it
  idempotent,  // may go on to the other base when the first cannot be reached
};

struct ApiSendOptions {
  std::optional<ApiGatedEndpoint> gate = std::nullopt;
  ApiRetryPolicy retryPolicy = ApiRetryPolicy::idempotent;
  bool sweepAllBases = false;
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

struct ApiGetOptions {
  std::optional<ApiGatedEndpoint> gate = std::nullopt;
  ApiHeaders headers = {};
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

struct ApiPostOptions {
  ApiHeaders headers = {};
  QSet<int> okCodes = {200};
  ApiRetryPolicy retryPolicy = ApiRetryPolicy::never;
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  std::optional<ApiGatedEndpoint> gate = std::nullopt;
};

// The client kind a sign-in start names: `client` when given, else "tv" with
// `tv`, else none.
struct AuthStartOptions {
  std::optional<QString> client = std::nullopt;
  bool tv = false;
};

// What a configuration bundle request asks for besides the session.
struct SubFetchOptions {
  QString avoid = {};           // a server host to avoid
  QString avoidTransport = {};  // a transport to avoid ("xhttp")
  QString country = {};         // the wanted exit country
  bool sweepAllBases = false;   // both bases, the primary first
};

class ApiClient {
 public:
  ApiClient() = delete;

  // The two base URLs, primary first (the updater reads the same list).
  static QStringList _bases();
  // Index of the base that took the last request that ended on an answer.
  static int _lastGoodBase();
  static FormFactorClient& _http();
  // The gate of `endpoint`, built on first use.
  static ApiBackoff& _gates(ApiGatedEndpoint endpoint);
  // A route diagnostic context id must match this as a whole.
  static const QRegularExpression& _routeDiagnosticContextPattern();
  // The feature-flags and messages reads share one request per key.
  static SingleFlight<QString, std::optional<Json>>& _readFlights();
  // The clock of the gates and the time limits.
  static TimeSource& time();
  static WallClock::time_point now();

  static QCoro::Task<std::optional<ApiAnswer>> _send(ApiRequestBuilder build, ApiSendOptions options = {});
  static QCoro::Task<std::optional<ApiAnswer>> _sendToBases(ApiRequestBuilder build, ApiRetryPolicy retryPolicy,
                                                            bool sweepAllBases, std::chrono::milliseconds timeout);

  // GET base + path; the decoded object of a 200 answer, else none.
  static QCoro::Task<std::optional<Json>> _getJson(QString path, ApiGetOptions options = {});
  // POST base + path with `body` as JSON; the decoded object when the status is
  // one of `okCodes`, else none.
  static QCoro::Task<std::optional<Json>> _postJson(QString path, Json body, ApiPostOptions options = {});

  static std::optional<Json> _decodeJsonObject(const QString& text);
  // The same, read in a worker once the text is big enough to hold the UI
  // thread (an answer may be megabytes long).
  static QCoro::Task<std::optional<Json>> _decodeJsonObjectAside(QString text);
  // The body's "error" text, or "".
  static QString _errorKey(const ApiAnswer& answer);
  static ApiHeaders _authHeaders(const QString& token);
  // 18 secure random bytes as 24 base64url characters; one per call of an
  // operation, sent unchanged to both bases.
  static QString _idempotencyKey();
  // "&lang=xx" ("?lang=xx" with `first`) for a two- or three-letter language, else "".
  static QString _langQuery(const QString& language, bool first = false);
  // The backend locale of the device: "pt-pt"/"pt-br", "zh-tw"/"zh-cn", "he",
  // else the language ("en" when unknown).
  static QString locale();

  // ---- The configuration bundle ----

  // GET /api/sub for the session `token` with the current network, the route
  // policy version and the wanted avoidances and exit country; never throws.
  static QCoro::Task<SubFetchResult> fetchSub(QString token, SubFetchOptions options = {});

  // ---- Data endpoints; none of them throws for a failed request ----

  // The exit locations for `language` and the selected exit country, with the
  // status and Retry-After of every answer.
  static QCoro::Task<LocationsFetchResult> fetchLocations(QString token, QString language, QString selected);
  // The public address and place; `freshConnection` asks on a client of its
  // own that closes its connection.
  static QCoro::Task<std::optional<Json>> geo(bool freshConnection, QString language);
  static QCoro::Task<std::optional<Json>> clientFlags();
  // Behind the `flags` gate; one request per token at a time.
  static QCoro::Task<std::optional<Json>> fetchFeatureFlags(QString token);
  // Behind the `messages` gate; one request per token at a time.
  static QCoro::Task<std::optional<Json>> fetchMessages(QString token);
  static QCoro::Task<void> registerPush(QString token, QString pushToken);
  static QCoro::Task<void> reportPushEvent(QString token, QString notificationId, QString event);
  // Sent only for a token, a route diagnostic context id and an ordinal 0 … 3;
  // every failure is swallowed.
  static QCoro::Task<void> reportRouteOutcome(QString token, int candidateOrdinal, QString routeDiagnosticContextId,
                                              bool success);
  // Accepted; nothing is sent.
  static QCoro::Task<void> reportTransportCanaryOutcome(QString token, TransportCanaryOutcome outcome);
  static QCoro::Task<std::optional<Json>> listDevices(QString token);
  // True only for a 200 whose object says "ok": true.
  static QCoro::Task<bool> deleteDevice(QString token, QString deviceId);

  // The answer a closed gate gives in place of the network: 429
  // {"error":"rate_limited"}, "retry-after" (at least 1) and
  // "x-ostrel-local-throttle: 1".
  static ApiAnswer _localThrottleAnswer(std::chrono::milliseconds remaining);

  // ---- Account endpoints; the account store is their only caller ----

  // POST /api/auth/logout {"token": token} with the bearer header; the answer
  // is ignored and nothing throws.
  static QCoro::Task<void> logout(QString token);
  // POST /api/account/delete {"token": token} with the bearer header; true
  // only for status 200.
  static QCoro::Task<bool> deleteAccount(QString token);

  // ---- Device pairing; every operation answers a status, none throws ----
  // An empty token, or a code or nonce that is no pairing code, is answered
  // here without a request.

  // A new device-link code with the link that carries it.
  static QCoro::Task<LinkCreateResult> linkCreate(QString token);
  // The state of our code; behind the `linkStatus` gate.
  static QCoro::Task<LinkStatusResult> linkStatus(QString token, QString code);
  // Allows or denies the device that claimed our code.
  static QCoro::Task<LinkApproveResult> linkApprove(QString token, QString code, bool allow);
  // Claims another device's code for this device with the code's claim secret.
  static QCoro::Task<LinkClaimStatus> linkClaim(QString code);
  // Whether the claimed code was allowed; carries the code's claim secret and
  // passes the `authPoll` gate. An approval holds the sign-in payload.
  static QCoro::Task<LinkPoll> linkPoll(QString code);
  // Which device waits to sign in with `nonce`.
  static QCoro::Task<TvPairResult> tvPairInfo(QString token, QString nonce);
  // Signs the waiting device in.
  static QCoro::Task<TvPairResult> tvPairApprove(QString token, QString nonce);

  // ---- Configuration recovery; no operation throws for a failed request ----

  // A fresh recovery-bot link for the Telegram account of `token`.
  static QCoro::Task<RecoveryStartResult> startRecovery(QString token);
  // Redeems a recovery code for a bundle of links; tried on one base only,
  // since the backend may have used up the code.
  static QCoro::Task<RecoveryRedeemResult> redeemRecovery(QString token, RecoveryPayload payload);

  // Link code to claim secret for the life of the process: never cleared,
  // never stored.
  static QHash<QString, QString>& _linkClaimSecrets();
  // The code's claim secret (32 secure random bytes, base64url without "="),
  // created on first use.
  static QString _linkClaimSecret(const QString& code);
  // The shared mapping of both TV answers; `success` for a 200 JSON object.
  static TvPairResult _tvPairResult(const std::optional<ApiAnswer>& answer, TvPairStatus success);
  // The value of `key` when it is a JSON string, else "" (also for no object).
  static QString _stringField(const std::optional<Json>& object, std::string_view key);
  // "expires_in" when it is a JSON number, truncated toward zero, else 0 (also
  // for no object).
  static int _intField(const std::optional<Json>& object);

  // ---- Tunnel probes (ui/api/api_probe.cpp); no account state, never throw ----

  // The cheap probe on a client of its own, closed when it ends: true when one
  // of the two connectivity checks answers 204 or 200 within `timeout`.
  static QCoro::Task<bool> probe(std::chrono::milliseconds timeout);
  // The cheap probe's core: both checks at once, the first pass wins, the
  // second failure or the end of `timeout` fails.
  static QCoro::Task<bool> probeTargets(std::shared_ptr<ProbeHttpClient> client, std::chrono::milliseconds timeout);
  // The payload probe on a client of its own, closed when it ends.
  static QCoro::Task<VpnHealthProbeResult> probeWithPayload(
      std::chrono::milliseconds timeout = std::chrono::seconds(8));
  // A cheap probe of at most 2 s beside a hedged download of at most 6 s: the
  // download's verdict when it passed or found a wrong body, else the cheap one.
  static QCoro::Task<VpnHealthProbeResult> probeWithPayloadTargets(std::shared_ptr<ProbeHttpClient> client,
                                                                   std::chrono::milliseconds timeout);
  // The download hedged over the two payload origins: the second is asked
  // when the first has no head after 2 s or fails, never with less than
  // 500 ms left; settles at the latest 500 ms after `timeout`.
  static QCoro::Task<VpnHealthProbeResult> probePayloadTargets(std::shared_ptr<ProbeHttpClient> client,
                                                               std::chrono::milliseconds timeout);
  // One download attempt from `origin`, checked by status, declared length,
  // encoding, digest header, body length and SHA-256.
  static QCoro::Task<VpnHealthProbeResult> _probePayloadTarget(std::shared_ptr<ProbeHttpClient> client,
                                                               QString origin, std::chrono::milliseconds timeout,
                                                               std::shared_ptr<PayloadOriginAttempt> attempt);
  // A failed "payload" verdict with `bytes` and the stopwatch's time.
  static VpnHealthProbeResult _payloadFailure(const QString& reason, qint64 bytes, const ProbeStopwatch& watch);

  // ---- Sign-in; the polls never throw for a failed request ----

  // POST /api/auth/start with the device identity: the answer's object
  // whatever its status. Throws ApiUnreachableError (api_errors.h) without an
  // answer, and a std::runtime_error when the body is no JSON object.
  static QCoro::Task<Json> authStart(AuthStartOptions options = {});
  // The sign-in poll for `nonce` (sent as it is) behind the `authPoll` gate:
  // the answer when its "status" is "ok" or "device_limit", else none.
  static QCoro::Task<std::optional<Json>> poll(QString nonce);
  // The same poll with the nonce encoded as a query component, as the TV
  // sign-in reads it.
  static QCoro::Task<TvLoginPoll> pollTvLogin(QString nonce);
  // Polls until a payload comes or `timeLimit` is over: every 2 s, or the
  // gate's remaining wait when longer, never past the deadline.
  static QCoro::Task<std::optional<Json>> pollUntil(QString nonce, std::chrono::milliseconds timeLimit);
  // The status of the e-mail code request, or -1 without an answer.
  static QCoro::Task<int> emailStart(QString email);
  // Verifies the e-mail code: a direct sign-in payload, the body of a 202 or
  // 409 for the screen to read, or, when the backend finishes the sign-in
  // later, the payload of the provisioning poll; none otherwise.
  static QCoro::Task<std::optional<Json>> emailVerify(QString email, QString code);
  // Subscribes the signed-in user's address to e-mail news; nothing is sent
  // without a session token.
  static QCoro::Task<EmailPrefsResult> emailPrefs(QString email);

  // The payload of a stored provisioning that the backend has completed, with
  // "_provisioning_auth_method" set; none otherwise (an unreadable stored
  // document included, which stays).
  static QCoro::Task<std::optional<Json>> resumeProvisioning();
  // Deletes the stored provisioning capability; failures are ignored.
  static QCoro::Task<void> acknowledgeProvisioning();

  static const ProvisioningCapabilityStore& _provisioningStore();
  // The running provisioning poll of each provisioning id.
  static SingleFlight<QString, std::optional<Json>>& _provisioningPolls();
  // A verify answer of `authMethod`: passed on unless it is "pending"; a
  // pending one is stored as a capability and polled to its end.
  static QCoro::Task<std::optional<Json>> _completeProvisioning(std::optional<Json> answer, QString authMethod);
  static QCoro::Task<std::optional<Json>> _pollProvisioningSingleFlight(ProvisioningCapability capability);
  static QCoro::Task<std::optional<Json>> _pollProvisioningCapability(ProvisioningCapability capability);

  // POST base + path with `body` as JSON through `_send`: the answer as it came.
  static QCoro::Task<std::optional<ApiAnswer>> _postJsonAnswer(QString path, Json body, ApiPostOptions options = {});

  // Tests: loopback bases, their clock, fresh gates seeded with `gateSeed`,
  // `_lastGoodBase` 0 and no read, provisioning poll or request in flight. A
  // `platformLocaleName` source replaces the system's (it may throw).
  struct TestSetup {
    QStringList bases = {};
    TimeSource* time = nullptr;
    std::uint64_t gateSeed = 1;
    std::function<QString()> platformLocaleName = {};
  };
  static void setUpForTests(TestSetup setup);
};

}  // namespace ostrel::ui
