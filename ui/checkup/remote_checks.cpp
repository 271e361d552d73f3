/*
 * Runs three remote checks, each turning one outside answer into a CheckResult made of a status, a
 * reason and text facts kept in insertion order. The HTTPS check asks a TlsInspector for the API
 * host's chain and compares the pins of certificates after the leaf with the configured pinned
 * roots. The public-IP check fetches a JSON body and maps the HTTP status to a reason. The IPv6
 * check combines local global addresses, the path snapshot and a trace probe to tell a leak past a
 * VPN from tunnelled or blocked IPv6. Each checker class forwards to a free coroutine, passing its
 * shared dependency and the context by value.
 */
#include "ui/checkup/remote_checks.h"

#include <QRegularExpression>
#include <QStringList>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/checkup_json.h"
#include "ui/checkup/ip_address_math.h"

namespace ostrel::ui {

namespace {

using std::chrono::seconds;

// Text form of a bool used for fact values.
QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Returns the key's value only when it is a non-empty JSON string. A missing key, any other JSON
// type or "" gives none.
std::optional<QString> nonEmptyText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  const QString text = QString::fromStdString(found->get<std::string>());
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// The context is taken by value so it lives in the coroutine frame across the co_await.
QCoro::Task<CheckResult> runHttps(std::shared_ptr<TlsInspector> inspector, CheckupContext context) {
  TextMap facts{{QStringLiteral("host"), context.config.apiHost()}, {QStringLiteral("via"), context.via()}};
  TlsChainSnapshot chain;
  std::exception_ptr failure;
  // Failures are stored and handled after the try block: an inspector failure yields unknown with
  // the error text rather than propagating.
  try {
    auto inspecting = inspector->inspect(context.config.apiHost(), context.config.apiPort(),
                                         CheckupConfig::budget(seconds(1), seconds(1)));
    chain = co_await inspecting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    facts.set(QStringLiteral("error"), checkupErrorText(failure));
    co_return CheckResult(CheckId::https, CheckStatus::unknown, CheckReason::httpsCheckFailed, facts);
  }
  // The chain fact lists summaries leaf first, e.g. "CN=api <- CN=R3 <- CN=X1".
  QStringList summaries;
  for (const auto& certificate : chain.chain) summaries << certificate.summary;
  facts.set(QStringLiteral("chain"), summaries.join(QStringLiteral(" <- ")));
  facts.set(QStringLiteral("trusted"), flag(chain.trusted));
  if (chain.trustError) facts.set(QStringLiteral("trust_error"), *chain.trustError);

  // The leaf is never compared: a pinned root must sign, not be served.
  QStringList matched;
  // Starting at index 1 means a one-certificate chain never matches. Each root name is recorded
  // once, even if several certificates carry pins of that root.
  for (std::size_t i = 1; i < chain.chain.size(); ++i) {
    const auto& pin = chain.chain[i].spkiSha256;
    if (!pin) continue;
    const auto name = context.config.pinnedRoots.value(*pin);
    if (name && !matched.contains(*name)) matched << *name;
  }
  if (!matched.isEmpty()) facts.set(QStringLiteral("matched_ca"), matched.join(QLatin1Char(',')));
  // The anchor is the last certificate, reported only when the chain holds more than the leaf. Its
  // pin fact is added only if it has one.
  if (chain.chain.size() > 1) {
    const CertificateInfo& anchor = chain.chain.back();
    facts.set(QStringLiteral("anchor"), anchor.summary);
    if (anchor.spkiSha256) facts.set(QStringLiteral("anchor_spki_sha256"), *anchor.spkiSha256);
  }
  // A trusted chain with a match is ok, and a trusted chain without one is a risk. An untrusted
  // chain is a warning when a pin matched and a risk otherwise.
  const bool match = !matched.isEmpty();
  if (chain.trusted && match) {
    co_return CheckResult(CheckId::https, CheckStatus::ok, CheckReason::httpsExpectedIssuer, facts);
  }
  if (chain.trusted) co_return CheckResult(CheckId::https, CheckStatus::risk, CheckReason::httpsUnexpectedIssuer, facts);
  co_return CheckResult(CheckId::https, match ? CheckStatus::warning : CheckStatus::risk, CheckReason::httpsUntrusted,
                        facts);
}

QCoro::Task<CheckResult> runPublicIP(std::shared_ptr<HttpFetcher> fetcher, CheckupContext context) {
  TextMap facts{{QStringLiteral("via"), context.via()}};
  HttpRequestSpec spec{context.config.publicIPUrl(),
                       {{QStringLiteral("Accept"), QStringLiteral("application/json")}},
                       CheckupConfig::budget(seconds(1), seconds(1)),
                       true};
  HttpResult result;
  std::exception_ptr failure;
  try {
    auto fetching = fetcher->fetch(spec);
    result = co_await fetching;
  } catch (...) {
    failure = std::current_exception();
  }
  // A fetch failure yields unknown with the error text; no status fact is set.
  if (failure) {
    facts.set(QStringLiteral("error"), checkupErrorText(failure));
    co_return CheckResult(CheckId::publicIP, CheckStatus::unknown, CheckReason::publicIPCheckFailed, facts);
  }
  // The status is recorded for every answer before the body is looked at.
  facts.set(QStringLiteral("http_status"), QString::number(result.status));
  switch (result.status) {
    case 200: {
      const auto found = PublicIPChecker::parseBody(result.body);
      // A 200 whose body holds no valid address is still unknown, marked "bad_body".
      if (!found) {
        facts.set(QStringLiteral("error"), QStringLiteral("bad_body"));
        co_return CheckResult(CheckId::publicIP, CheckStatus::unknown, CheckReason::publicIPCheckFailed, facts);
      }
      for (const auto& [key, value] : *found) facts.set(key, value);
      co_return CheckResult(CheckId::publicIP, CheckStatus::ok, CheckReason::publicIPFound, facts);
    }
    // 404 is read as the tool being disabled and 429 as rate limiting. Any other status is a
    // failed check, and all three are unknown.
    case 404: co_return CheckResult(CheckId::publicIP, CheckStatus::unknown, CheckReason::publicIPToolDisabled, facts);
    case 429: co_return CheckResult(CheckId::publicIP, CheckStatus::unknown, CheckReason::publicIPRateLimited, facts);
    default: co_return CheckResult(CheckId::publicIP, CheckStatus::unknown, CheckReason::publicIPCheckFailed, facts);
  }
}

QCoro::Task<CheckResult> runIPv6(std::shared_ptr<HttpFetcher> fetcher, std::shared_ptr<InterfaceList> interfaces,
                                 CheckupContext context) {
  QStringList local;
  // A failing interface listing counts as no local addresses instead of failing the check.
  try {
    auto listing = interfaces->globalIPv6Addresses();
    local = co_await listing;
  } catch (...) {
    local.clear();
  }
  // Path support needs both a path snapshot and its ipv6 flag.
  const bool pathSupport = context.path && context.path->ipv6;
  TextMap facts{{QStringLiteral("local_global_ipv6_count"), QString::number(local.size())},
                {QStringLiteral("path_supports_ipv6"), flag(pathSupport)},
                {QStringLiteral("via"), context.via()}};
  std::optional<QString> egress;
  try {
    auto fetching = fetcher->fetch(
        HttpRequestSpec{context.config.ipv6TraceUrl, {}, CheckupConfig::budget(seconds(1), seconds(1)), true});
    const HttpResult result = co_await fetching;
    // Egress is set only for a 200 whose trace names an IPv6 address, so an IPv4 answer leaves it
    // empty.
    if (result.status == 200) {
      const auto address = IPv6Checker::parseTraceIP(result.text());
      if (address && IPAddressMath::isIPv6(*address)) egress = address;
    }
    // Without egress the probe fact names the status, e.g. "http_200" for an IPv4 trace. If the
    // fetch throws, the probe holds the error text instead, and the check still reaches a verdict.
    if (!egress) facts.set(QStringLiteral("probe"), QStringLiteral("http_%1").arg(result.status));
  } catch (...) {
    facts.set(QStringLiteral("probe"), checkupErrorText(std::current_exception()));
  }
  if (egress) {
    // Overwrites the probe fact with "ok" once an IPv6 egress was found.
    facts.set(QStringLiteral("probe"), QStringLiteral("ok"));
    facts.set(QStringLiteral("egress_ipv6"), *egress);
  }
  // Local IPv6 counts when either the path flag is set or any global address was listed.
  const bool localIPv6 = pathSupport || !local.isEmpty();
  const auto ok = [&](CheckReason reason) { return CheckResult(CheckId::ipv6, CheckStatus::ok, reason, facts); };
  // Under a VPN, an IPv6 egress is a leak when any local address shares its /64, e.g.
  // 2001:db8:1:2::9 against egress 2001:db8:1:2::5. Otherwise it went through the tunnel. With no
  // egress, local IPv6 means the tunnel blocked it. Only the leak is not ok.
  if (context.vpnConnected) {
    if (egress) {
      const bool leak = std::any_of(local.begin(), local.end(), [&](const QString& address) {
        return IPAddressMath::sameIPv6Prefix64(address, *egress);
      });
      if (leak) co_return CheckResult(CheckId::ipv6, CheckStatus::risk, CheckReason::ipv6Leak, facts);
      co_return ok(CheckReason::ipv6ViaTunnel);
    }
    co_return ok(localIPv6 ? CheckReason::ipv6BlockedByTunnel : CheckReason::ipv6Unavailable);
  }
  // Without a VPN, any IPv6 signal at all reads as available.
  if (egress || localIPv6) co_return ok(CheckReason::ipv6Available);
  co_return ok(CheckReason::ipv6Unavailable);
}

}  // namespace

QCoro::Task<CheckResult> HttpsChecker::run(CheckupContext context) { return runHttps(_inspector, std::move(context)); }

QCoro::Task<CheckResult> PublicIPChecker::run(CheckupContext context) {
  return runPublicIP(_fetcher, std::move(context));
}

std::optional<TextMap> PublicIPChecker::parseBody(const QByteArray& body) {
  const auto document = parseBoundedJson(body);
  // A body that fails to parse, or parses to something other than an object, gives none.
  if (!document || !document->is_object()) return std::nullopt;
  const auto ip = nonEmptyText(*document, "ip");
  // The ip must parse as an address. ip_version is "4" for IPv4 and "6" for anything else that
  // parsed.
  if (!ip || !IPAddressMath::bytes(*ip)) return std::nullopt;
  TextMap facts{{QStringLiteral("ip"), *ip},
                {QStringLiteral("ip_version"), IPAddressMath::isIPv4(*ip) ? QStringLiteral("4") : QStringLiteral("6")}};
  // Location fields follow in this fixed order, each only when it is a non-empty string.
  for (const char* key : {"city", "country", "country_code"}) {
    if (const auto text = nonEmptyText(*document, key)) facts.set(QString::fromLatin1(key), *text);
  }
  return facts;
}

QCoro::Task<CheckResult> IPv6Checker::run(CheckupContext context) {
  return runIPv6(_fetcher, _interfaces, std::move(context));
}

std::optional<QString> IPv6Checker::parseTraceIP(const QString& text) {
  // Static so the pattern is built once. It splits on CRLF, CR or LF alike.
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  for (const QString& line : text.split(lineBreak)) {
    // Only the first "ip=" line counts. Its trimmed value must parse as an address, or the result
    // is none even if a later line holds one, as with "ip=nonsense\nip=2001:db8::1". Both address
    // families pass here.
    if (!line.startsWith(QLatin1String("ip="))) continue;
    const QString address = line.mid(3).trimmed();
    if (IPAddressMath::bytes(address)) return address;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ostrel::ui
