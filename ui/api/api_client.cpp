/*
 * Implements ApiClient's shared state and its one send path. A process-wide ClientState, built on
 * first use, holds the sticky base index, the clock, the gate seed, one gate per endpoint, the
 * locale source and two single-flight tables; setUpForTests resets all of it. A GET goes
 * `_getJson` → `_send`, and a POST goes `_postJson` → `_postJsonAnswer` → `_send`. `_send` checks
 * the endpoint's gate before the exchange and records the outcome after it, and `_sendToBases`
 * tries one or two bases. Answer bodies are decoded on the calling thread or on a pool worker,
 * depending on their size.
 */
#include "ui/api/api_client.h"

#include <QCoreApplication>
#include <QLocale>
#include <map>
#include <memory>
#include <utility>

#include "ui/foundation/crypto.h"
#include "ui/foundation/pool_await.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

// The process-wide state of the client, created on first use.
struct ClientState {
  // Index into `_bases()` where a send without a sweep starts. Only an answer below 500, or any
  // answer under the `never` policy, moves it.
  int lastGoodBase = 0;
  // Clock of the gates and the receive limits. A gate keeps the clock it was built with, so
  // setUpForTests clears the gates when it swaps this.
  TimeSource* time = &TimeSource::system();
  std::optional<std::uint64_t> gateSeed;  // tests: repeatable gate draws
  // Filled lazily by `_gates`: `operator[]` first inserts a null pointer, which the lookup then
  // replaces with a built gate.
  std::map<ApiGatedEndpoint, std::unique_ptr<ApiBackoff>> gates;
  std::function<QString()> platformLocaleName;
  SingleFlight<QString, std::optional<Json>> readFlights;
  SingleFlight<QString, std::optional<Json>> provisioningPolls;
};

// A function-local static, so the state is built on the first call from any of the methods below.
ClientState& state() {
  static ClientState client;
  return client;
}

}  // namespace

QStringList ApiClient::_bases() { return DeploymentSettings::current().apiBases(); }

int ApiClient::_lastGoodBase() { return state().lastGoodBase; }

namespace {

// The shared client. Its network thread may still be connecting when the
// process ends, and the process's own teardown then pulls Qt's networking from
// under it: it goes with the application object instead (its destructor stops
// and joins that thread), and the next application gets a new one.
FormFactorClient* sharedHttp = nullptr;

// `std::exchange` nulls the pointer before the delete, so the next `_http()` builds a fresh
// client. Deleting null does nothing, so calling this from both setUpForTests and the post routine
// is harmless.
void closeSharedHttp() {
  delete std::exchange(sharedHttp, nullptr);
}

}  // namespace

// The client is built on first use, and a Qt post routine deletes it when the application object
// goes. Each new client registers that routine again.
FormFactorClient& ApiClient::_http() {
  if (!sharedHttp) {
    sharedHttp = new FormFactorClient;
    qAddPostRoutine(closeSharedHttp);
  }
  return *sharedHttp;
}

ApiBackoff& ApiClient::_gates(ApiGatedEndpoint endpoint) {
  ClientState& client = state();
  std::unique_ptr<ApiBackoff>& gate = client.gates[endpoint];
  if (!gate) {
    // With a seed, each endpoint draws from seed plus its enum value. This gives every gate its
    // own repeatable sequence.
    ApiRandom random = client.gateSeed ? ApiRandom(*client.gateSeed + static_cast<std::uint64_t>(endpoint))
                                       : seededGenerator();
    gate = std::make_unique<ApiBackoff>(gatedEndpointConfig(endpoint), *client.time, std::move(random));
  }
  return *gate;
}

const QRegularExpression& ApiClient::_routeDiagnosticContextPattern() {
  // Anchored at both ends: the whole id must be 20 to 64 letters, digits, '_' or '-'.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{20,64}$"));
  return pattern;
}

SingleFlight<QString, std::optional<Json>>& ApiClient::_readFlights() { return state().readFlights; }

SingleFlight<QString, std::optional<Json>>& ApiClient::_provisioningPolls() { return state().provisioningPolls; }

const ProvisioningCapabilityStore& ApiClient::_provisioningStore() {
  static const ProvisioningCapabilityStore store;
  return store;
}

TimeSource& ApiClient::time() { return *state().time; }

WallClock::time_point ApiClient::now() { return time().now(); }

QCoro::Task<std::optional<ApiAnswer>> ApiClient::_sendToBases(ApiRequestBuilder build, ApiRetryPolicy retryPolicy,
                                                              bool sweepAllBases, std::chrono::milliseconds timeout) {
  const QStringList bases = _bases();
  if (bases.isEmpty()) co_return std::nullopt;
  // Two tries for an idempotent request or a sweep, otherwise one.
  const int tries = retryPolicy == ApiRetryPolicy::idempotent || sweepAllBases ? 2 : 1;
  // Example: with two bases and lastGoodBase 1, an idempotent send tries index 1 and then (1+1)%2
  // = 0. With a single base, the modulo makes both tries use index 0.
  const int first = sweepAllBases ? 0 : state().lastGoodBase;
  std::optional<ApiAnswer> remembered;  // the 5xx answer of a sweep
  for (int k = 0; k < tries; ++k) {
    const int index = (first + k) % static_cast<int>(bases.size());
    QNetworkReply* reply = nullptr;
    try {
      // The guard lives only while the builder creates the reply, and it carries true for the
      // `never` policy.
      const FormFactorClient::SendOnce once(retryPolicy == ApiRetryPolicy::never);
      reply = build(bases[index]);
    } catch (...) {
      continue;  // a builder failure ends this try like an unreachable base
    }
    // A builder that gives no reply ends the try in the same way as an unreachable base.
    if (!reply) continue;
    auto receive = receiveAnswer(reply, timeout, time());
    std::optional<ApiAnswer> answer = co_await receive;
    // No answer (a time limit, a cut body or a closed connection) moves on to the next try.
    if (!answer) continue;
    // Under `never`, even a 5xx is final and marks its base as good. This is why a `never` sweep
    // stops at the primary's 502.
    if (answer->status < 500 || retryPolicy == ApiRetryPolicy::never) {
      state().lastGoodBase = index;
      co_return answer;
    }
    if (!sweepAllBases) co_return answer;  // a 5xx of a reachable base is final, and not "good"
    // A later good answer replaces this one, and so does a later 5xx. A later try with no answer
    // keeps it, so a sweep whose fallback stalls still returns the primary's 5xx.
    remembered = std::move(answer);
  }
  // None only when every try ended without an answer.
  co_return remembered;
}

QCoro::Task<std::optional<ApiAnswer>> ApiClient::_send(ApiRequestBuilder build, ApiSendOptions options) {
  // With no gate, the send goes straight through, and nothing is checked or recorded.
  if (!options.gate) {
    auto send = _sendToBases(std::move(build), options.retryPolicy, options.sweepAllBases, options.timeout);
    co_return co_await send;
  }
  const WallClock::time_point before = now();
  // A closed gate answers locally: nothing is sent and nothing is recorded.
  if (!_gates(*options.gate).allows(before)) co_return _localThrottleAnswer(_gates(*options.gate).remaining(before));
  auto send = _sendToBases(std::move(build), options.retryPolicy, options.sweepAllBases, options.timeout);
  std::optional<ApiAnswer> answer = co_await send;
  const WallClock::time_point after = now();
  // Retry-After is read against the time after the exchange, and is 0 when there is no answer.
  const std::int64_t retryAfter = answer ? parseRetryAfterSeconds(answer->header("retry-after"), after) : 0;
  // An exchange with no answer is recorded with status -1.
  _gates(*options.gate).record(after, answer ? answer->status : -1, retryAfter);  // looked up again: tests may reset
  co_return answer;
}

ApiAnswer ApiClient::_localThrottleAnswer(std::chrono::milliseconds remaining) {
  // The wait is rounded up to whole seconds, with a floor of 1. For example, 1200 ms →
  // (1200+999)/1000 = 2, 300 ms → 1, and 0 ms → 0, which is raised to 1.
  const std::int64_t seconds = std::max<std::int64_t>((remaining.count() + 999) / 1000, 1);
  ApiAnswer answer;
  answer.status = 429;
  answer.body = QStringLiteral(R"({"error":"rate_limited"})");
  answer.headers.insert(QStringLiteral("retry-after"), QString::number(seconds));
  // This header tells a local 429 apart from one the backend sent.
  answer.headers.insert(QStringLiteral("x-ostrel-local-throttle"), QStringLiteral("1"));
  return answer;
}

QCoro::Task<std::optional<Json>> ApiClient::_getJson(QString path, ApiGetOptions options) {
  // A GET always takes the default idempotent policy without a sweep, because only the gate and
  // the limit are passed on.
  auto send = _send(apiGet(_http(), path, options.headers), {.gate = options.gate, .timeout = options.timeout});
  std::optional<ApiAnswer> answer = co_await send;
  // Only a 200 is decoded. Any other status, or no answer, gives none.
  if (!answer || answer->status != 200) co_return std::nullopt;
  auto decode = _decodeJsonObjectAside(std::move(answer->body));
  co_return co_await decode;
}

QCoro::Task<std::optional<Json>> ApiClient::_postJson(QString path, Json body, ApiPostOptions options) {
  // The codes are copied out before `options` is moved into `_postJsonAnswer`.
  const QSet<int> okCodes = options.okCodes;
  auto send = _postJsonAnswer(std::move(path), std::move(body), std::move(options));
  std::optional<ApiAnswer> answer = co_await send;
  if (!answer || !okCodes.contains(answer->status)) co_return std::nullopt;
  auto decode = _decodeJsonObjectAside(std::move(answer->body));
  co_return co_await decode;
}

QCoro::Task<std::optional<ApiAnswer>> ApiClient::_postJsonAnswer(QString path, Json body, ApiPostOptions options) {
  // Content-Type comes first, and the caller's headers are appended after it.
  ApiHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  headers.append(options.headers);
  // The dump is compact, with `ensure_ascii` false so non-ASCII text goes out as UTF-8. The
  // `replace` handler substitutes invalid UTF-8 instead of throwing.
  const QByteArray payload = QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
  // `sweepAllBases` is not passed, so a POST never sweeps. Its policy defaults to `never`.
  auto send = _send(apiPost(_http(), path, headers, payload),
                    {.gate = options.gate, .retryPolicy = options.retryPolicy, .timeout = options.timeout});
  co_return co_await send;
}

// Only a JSON object passes; an array, a scalar or broken text gives none.
std::optional<Json> ApiClient::_decodeJsonObject(const QString& text) {
  Json value = parseJsonOrDiscarded(text.toStdString());
  if (!value.is_object()) return std::nullopt;  // a parse error reads as "discarded", not an object
  return value;
}

QCoro::Task<std::optional<Json>> ApiClient::_decodeJsonObjectAside(QString text) {
  // Below this a worker's hand-over costs more than the read (about 1 ms).
  constexpr qsizetype kReadInPlace = 64 * 1024;
  if (text.size() < kReadInPlace) co_return _decodeJsonObject(text);
  // The text moves into the worker's lambda, so the worker owns it while the caller waits.
  auto read = awaitOnPool([text = std::move(text)] { return _decodeJsonObject(text); });
  co_return co_await read;
}

// Gives "" when the body is no object, or when "error" is missing or is not a string.
QString ApiClient::_errorKey(const ApiAnswer& answer) {
  const std::optional<Json> body = _decodeJsonObject(answer.body);
  if (!body) return {};
  const auto error = body->find("error");
  if (error == body->end() || !error->is_string()) return {};
  return jsonString(*error);
}

ApiHeaders ApiClient::_authHeaders(const QString& token) {
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

QString ApiClient::_idempotencyKey() { return base64Url(secureRandomBytes(18)); }

// The input is trimmed and lower-cased before matching. For example, " EN" → "&lang=en", while
// "en-US" gives "".
QString ApiClient::_langQuery(const QString& language, bool first) {
  static const QRegularExpression code(QStringLiteral("^[a-z]{2,3}$"));
  const QString normalized = language.trimmed().toLower();
  if (!code.match(normalized).hasMatch()) return {};
  return (first ? QStringLiteral("?lang=") : QStringLiteral("&lang=")) + normalized;
}

// The name is lower-cased and split on '_' or '-'. For example, "pt_BR" → "pt-br", "zh_HK" →
// "zh-tw", "iw" → "he", and "en_US" → "en". Any exception, such as one thrown by a test's source,
// gives "en".
QString ApiClient::locale() {
  try {
    const auto& source = state().platformLocaleName;
    const QString name = (source ? source() : QLocale::system().name()).toLower();
    static const QRegularExpression separators(QStringLiteral("[_-]"));
    const QStringList parts = name.split(separators);
    const QString language = parts.value(0);
    const QString region = parts.size() >= 2 ? parts[1] : QString();
    if (language == "pt") return region == "pt" ? QStringLiteral("pt-pt") : QStringLiteral("pt-br");
    if (language == "zh") return region == "tw" || region == "hk" ? QStringLiteral("zh-tw") : QStringLiteral("zh-cn");
    if (language == "iw") return QStringLiteral("he");
    return language.isEmpty() ? QStringLiteral("en") : language;
  } catch (...) {
    return QStringLiteral("en");
  }
}

void ApiClient::setUpForTests(TestSetup setup) {
  // A fresh DeploymentSettings carries only the test bases as the override.
  DeploymentSettings deployment;
  deployment.apiBaseOverride = std::move(setup.bases);
  DeploymentSettings::overrideForTests(std::move(deployment));
  ClientState& client = state();
  client.lastGoodBase = 0;
  // A null clock falls back to the system clock. `gateSeed` is always set afterwards, because
  // TestSetup defaults it to 1.
  client.time = setup.time ? setup.time : &TimeSource::system();
  client.gateSeed = setup.gateSeed;
  // The gates are rebuilt lazily with the new clock and seed.
  client.gates.clear();
  client.platformLocaleName = std::move(setup.platformLocaleName);
  client.readFlights.clear();
  client.provisioningPolls.clear();
  // Nor a request on the network thread: a test's process ends right after it,
  // before the application object and its clean-up go.
  closeSharedHttp();
}

}  // namespace ostrel::ui
