/*
 * Runs the DNS check. The API host and a new name that cannot exist are each asked of the system
 * resolver and of a DNS-over-HTTPS reference, four questions at once, each under its own deadline.
 * The answers become facts, and the verdict comes from tests in a fixed order: hijack of the
 * invented name, then a missing system answer, then non-public addresses, then a match against the
 * reference or the expected networks. The reference races its endpoints and takes the first usable
 * answer.
 */
#include "ui/checkup/dns_check.h"

#include <QUrlQuery>
#include <arpa/inet.h>
#include <cmath>
#include <netdb.h>
#include <qcoro/qcorofuture.h>
#include <sys/socket.h>

#include "ui/checkup/checkup_error.h"
#include "ui/checkup/checkup_json.h"
#include "ui/checkup/ip_address_math.h"
#include "ui/checkup/with_deadline.h"
#include "ui/foundation/crypto.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/pool_task.h"

namespace ostrel::ui {

namespace {

// The outcome of one question: an answer or a failure.
struct Lookup {
  // Set when the question got an answer; otherwise failure holds why it did not.
  std::optional<DnsAnswer> answer;
  std::exception_ptr failure;

  // The fact text.
  QString describe() const {
    // A failure reads as "error:" plus its checkup text, for example "error:timeout" for a
    // question that ran past its deadline.
    if (!answer) return QStringLiteral("error:") + checkupErrorText(failure);
    if (std::holds_alternative<DnsNoData>(*answer)) return QStringLiteral("nodata");
    if (std::holds_alternative<DnsNxdomain>(*answer)) return QStringLiteral("nxdomain");
    return std::get<DnsAddresses>(*answer).addresses.join(QLatin1Char(','));
  }
  // The addresses of an answer that has some.
  std::optional<QStringList> addresses() const {
    if (!answer) return std::nullopt;
    // NXDOMAIN, no data and an empty address list all count as having no addresses.
    const auto* found = std::get_if<DnsAddresses>(&*answer);
    if (!found || found->addresses.isEmpty()) return std::nullopt;
    return found->addresses;
  }
};

// A resolver error is not caught here; it propagates to the awaiting caller.
QCoro::Task<Lookup> asLookup(QCoro::Task<DnsAnswer> task) {
  DnsAnswer answer = co_await task;
  co_return Lookup{answer, nullptr};
}

// One question under the DNS check's per-lookup limit; a timeout becomes a
// failure with the code "timeout".
QCoro::Task<Lookup> ask(TimeSource& time, std::function<QCoro::Task<DnsAnswer>()> question) {
  // Both non-answer outcomes are folded into a Lookup instead of being thrown, so one failed
  // question does not stop the check from using the other three.
  auto guarded = withDeadline<Lookup>(
      time, CheckupConfig::budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(500)),
      [question] { return asLookup(question()); },
      [] { return Lookup{std::nullopt, std::make_exception_ptr(CheckupError(QStringLiteral("timeout")))}; },
      [](std::exception_ptr failure) { return Lookup{std::nullopt, failure}; });
  Lookup lookup = co_await guarded;
  co_return lookup;
}

struct GaiOutcome {
  int code = 0;
  QStringList addresses;
};

// Runs the blocking getaddrinfo for any address family, then prints each address to text and keeps
// it once, in resolver order. Entries of other families, or entries that fail to print, are
// skipped. A nonzero code returns with no addresses and nothing to free.
GaiOutcome lookUp(const QByteArray& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  GaiOutcome outcome;
  outcome.code = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
  if (outcome.code != 0) return outcome;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (entry->ai_family == AF_INET) address = &reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr;
    if (entry->ai_family == AF_INET6) address = &reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr;
    if (!address || !::inet_ntop(entry->ai_family, address, text, sizeof text)) continue;
    const QString kept = QString::fromLatin1(text);
    if (!kept.isEmpty() && !outcome.addresses.contains(kept)) outcome.addresses << kept;
  }
  ::freeaddrinfo(found);
  return outcome;
}

// True when the address falls in any of the prefixes; with no prefixes, never.
bool insideExpected(const QString& address, const QStringList& networks) {
  return std::any_of(networks.begin(), networks.end(),
                     [&](const QString& prefix) { return IPAddressMath::contains(address, prefix); });
}

// Accepts a JSON integer, or a float with no fractional part whose magnitude is under 9.0e18,
// inside long long's range. So a Status of 0.0 reads as 0, while 0.5, NaN or an enormous value
// gives none.
std::optional<long long> wholeNumber(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9.0e18) {
      return static_cast<long long>(number);
    }
  }
  return std::nullopt;
}

QCoro::Task<CheckResult> runDns(std::shared_ptr<SystemResolver> system, std::shared_ptr<DohResolver> reference,
                                std::function<QString()> makeLabel, TimeSource& time, CheckupContext context) {
  const QString host = context.config.apiHost();
  // makeLabel is called once per run, so each run asks about a new name.
  const QString nxName = makeLabel() + QLatin1Char('.') + context.config.nxZone;

  // QCoro tasks start when created, so all four questions run concurrently. The awaits below only
  // collect them in turn.
  auto systemHost = ask(time, [system, host] { return system->resolve(host); });
  auto referenceHost = ask(time, [reference, host] { return reference->resolveA(host); });
  auto systemNx = ask(time, [system, nxName] { return system->resolve(nxName); });
  auto referenceNx = ask(time, [reference, nxName] { return reference->resolveA(nxName); });
  const Lookup sysHost = co_await systemHost;
  const Lookup refHost = co_await referenceHost;
  const Lookup sysNx = co_await systemNx;
  const Lookup refNx = co_await referenceNx;

  TextMap facts;
  facts.set(QStringLiteral("host"), host);
  facts.set(QStringLiteral("system_answer"), sysHost.describe());
  facts.set(QStringLiteral("reference_answer"), refHost.describe());
  facts.set(QStringLiteral("nx_name"), nxName);
  facts.set(QStringLiteral("nx_system_answer"), sysNx.describe());
  facts.set(QStringLiteral("nx_reference_answer"), refNx.describe());
  facts.set(QStringLiteral("via"), context.via());
  // The resolver fact names whose DNS answered: a VPN takes precedence over private DNS, which
  // takes precedence over the network's own resolver.
  QString resolver = QStringLiteral("network");
  if (context.vpnConnected) {
    resolver = QStringLiteral("vpn");
  } else if (context.path && context.path->privateDnsServerName) {
    resolver = QStringLiteral("private_dns");
  }
  facts.set(QStringLiteral("resolver"), resolver);

  const auto verdict = [&](CheckStatus status, CheckReason reason) {
    return CheckResult(CheckId::dns, status, reason, facts);
  };

  // The name that cannot exist.
  if (const auto invented = sysNx.addresses()) {
    // The system gave addresses for a name that cannot exist. That is a hijack only when the
    // reference gave none; if the reference also gave some, the zone answers any name and the test
    // is skipped.
    if (!refNx.addresses()) {
      facts.set(QStringLiteral("nx_test"), QStringLiteral("hijacked"));
      facts.set(QStringLiteral("nx_hijack_answer"), invented->join(QLatin1Char(',')));
      co_return verdict(CheckStatus::risk, CheckReason::dnsNXDomainHijack);
    }
    facts.set(QStringLiteral("nx_test"), QStringLiteral("skipped_wildcard_zone"));
  } else {
    // passed covers NXDOMAIN and no data alike; failed means the system question itself failed.
    facts.set(QStringLiteral("nx_test"), sysNx.answer ? QStringLiteral("passed") : QStringLiteral("failed"));
  }

  // The API host.
  const auto systemAddresses = sysHost.addresses();
  const auto referenceAddresses = refHost.addresses();
  // No system addresses: the result is blocked when the reference still found the host, and
  // unknown when nothing could be learned.
  if (!systemAddresses) {
    if (referenceAddresses) co_return verdict(CheckStatus::warning, CheckReason::dnsBlocked);
    co_return verdict(CheckStatus::unknown, CheckReason::dnsCheckFailed);
  }
  QStringList nonPublic;
  // A single non-public address among the system's answers is enough for a risk.
  for (const QString& address : *systemAddresses) {
    if (IPAddressMath::isNonPublic(address)) nonPublic << address;
  }
  if (!nonPublic.isEmpty()) {
    facts.set(QStringLiteral("non_public_answer"), nonPublic.join(QLatin1Char(',')));
    co_return verdict(CheckStatus::risk, CheckReason::dnsPrivateAnswer);
  }

  // Only the system's IPv4 addresses enter the comparison, canonicalized and without duplicates,
  // because the reference asks for A records only.
  QStringList comparison;
  for (const QString& address : *systemAddresses) {
    if (IPAddressMath::isIPv4(address)) {
      const QString canonical = IPAddressMath::canonical(address);
      if (!comparison.contains(canonical)) comparison << canonical;
    }
  }
  const QStringList& expected = context.config.expectedNetworks;
  // True for an empty comparison, so the fallback below also requires the comparison to be
  // nonempty.
  const bool allExpected = std::all_of(comparison.begin(), comparison.end(),
                                       [&](const QString& address) { return insideExpected(address, expected); });
  if (referenceAddresses) {
    QStringList referenceSet;
    for (const QString& address : *referenceAddresses) referenceSet << IPAddressMath::canonical(address);
    // An IPv6 system address whose embedded IPv4 is one of the reference addresses is recorded as
    // nat64, and that IPv4 joins the comparison.
    for (const QString& address : *systemAddresses) {
      if (!IPAddressMath::isIPv6(address)) continue;
      const auto embedded = IPAddressMath::embeddedIPv4(address);
      if (embedded && referenceSet.contains(*embedded)) {
        facts.set(QStringLiteral("nat64"), QStringLiteral("true"));
        if (!comparison.contains(*embedded)) comparison << *embedded;
      }
    }
    const bool intersect = std::any_of(comparison.begin(), comparison.end(),
                                       [&](const QString& address) { return referenceSet.contains(address); });
    // One shared address is enough for consistency.
    if (intersect) {
      facts.set(QStringLiteral("match"), QStringLiteral("intersect"));
      co_return verdict(CheckStatus::ok, CheckReason::dnsConsistent);
    }
    const bool outside = std::any_of(comparison.begin(), comparison.end(),
                                     [&](const QString& address) { return !insideExpected(address, expected); });
    // With no overlap, answers that all lie in the expected networks still count as consistent. An
    // empty comparison, or any address outside those networks, means the answers differ.
    if (comparison.isEmpty() || outside) {
      facts.set(QStringLiteral("match"), QStringLiteral("none"));
      co_return verdict(CheckStatus::warning, CheckReason::dnsAnswerDiffers);
    }
    facts.set(QStringLiteral("match"), QStringLiteral("expected_network"));
    co_return verdict(CheckStatus::ok, CheckReason::dnsConsistent);
  }
  // With no reference answer, the system's IPv4 addresses alone decide, and only when every one of
  // them is expected.
  if (!comparison.isEmpty() && allExpected) {
    facts.set(QStringLiteral("match"), QStringLiteral("expected_network"));
    co_return verdict(CheckStatus::ok, CheckReason::dnsConsistent);
  }
  co_return verdict(CheckStatus::unknown, CheckReason::dnsReferenceUnavailable);
}

}  // namespace

QString toString(const DnsAnswer& answer) {
  if (std::holds_alternative<DnsNxdomain>(answer)) return QStringLiteral("DnsAnswer.nxdomain");
  if (std::holds_alternative<DnsNoData>(answer)) return QStringLiteral("DnsAnswer.noData");
  return QStringLiteral("DnsAnswer.addresses([%1])")
      .arg(std::get<DnsAddresses>(answer).addresses.join(QStringLiteral(", ")));
}

// Maps a nonzero getaddrinfo code. Every no-name and no-data code becomes NXDOMAIN; any other code
// throws "gai_" followed by the code.
DnsAnswer LookupSystemResolver::answerForCode(int code) {
  // 7 and 8 are other systems' "no data" and "no such name"; EAI_NONAME and
  // EAI_NODATA are this one's.
  if (code == 7 || code == 8 || code == EAI_NONAME || code == EAI_NODATA) return DnsNxdomain{};
  throw CheckupError(QStringLiteral("gai_%1").arg(code));
}

QCoro::Task<DnsAnswer> LookupSystemResolver::resolve(QString name) {
  const QByteArray encoded = name.toUtf8();
  auto future = runOnPool([encoded] { return lookUp(encoded); });
  const GaiOutcome outcome = co_await future;
  // A zero code with no printable addresses is reported as no data, not as NXDOMAIN.
  if (outcome.code != 0) co_return answerForCode(outcome.code);
  if (outcome.addresses.isEmpty()) co_return DnsNoData{};
  co_return DnsAddresses{outcome.addresses};
}

// Asks every endpoint at once and completes with the first answer that parses. It fails with
// "doh_unavailable" only when every endpoint gave none. Race is shared so that each racer
// coroutine can still reach it after this call has returned.
QCoro::Task<DnsAnswer> DohResolver::resolveA(QString name) {
  if (_endpoints.empty()) throw CheckupError(QStringLiteral("doh_no_endpoints"));
  struct Race {
    PendingResult<DnsAnswer> outcome;
    std::size_t remaining = 0;
  };
  auto race = std::make_shared<Race>();
  race->remaining = _endpoints.size();
  for (const QUrl& endpoint : _endpoints) {
    // Each racer starts without being awaited. Only failures count down, so with two endpoints,
    // one success and one failure leave remaining at 1 and never fire the failure.
    [](std::shared_ptr<Race> race, QCoro::Task<std::optional<DnsAnswer>> asking) -> QCoro::Task<void> {
      const std::optional<DnsAnswer> answer = co_await asking;
      if (answer) {
        race->outcome.complete(*answer);
      } else if (--race->remaining == 0) {
        race->outcome.fail(std::make_exception_ptr(CheckupError(QStringLiteral("doh_unavailable"))));
      }
    }(race, ask(_fetcher, endpoint, name, _limit));
  }
  auto wait = race->outcome.result();
  DnsAnswer answer = co_await wait;
  co_return answer;
}

// Never throws: a non-200 status, a fetch error or a body that parse rejects all return none. The
// race therefore sees only answers or none.
QCoro::Task<std::optional<DnsAnswer>> DohResolver::ask(std::shared_ptr<HttpFetcher> fetcher, QUrl endpoint,
                                                        QString name, std::chrono::milliseconds limit) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("name"), name);
  query.addQueryItem(QStringLiteral("type"), QStringLiteral("A"));
  endpoint.setQuery(query);
  HttpRequestSpec spec{endpoint, {{QStringLiteral("Accept"), QStringLiteral("application/dns-json")}}, limit, true};
  try {
    auto fetching = fetcher->fetch(spec);
    const HttpResult result = co_await fetching;
    if (result.status != 200) co_return std::nullopt;
    co_return parse(result.body);
  } catch (...) {
  }
  co_return std::nullopt;
}

// Status 3 (NXDOMAIN) gives nxdomain. Any other nonzero status throws "doh_rcode_" followed by the
// status, and a missing or non-whole Status throws "doh_bad_body". For status 0, only type 1 (A)
// entries whose string data reads as IPv4 are kept, and none kept means no data.
DnsAnswer DohResolver::parse(const QByteArray& body) {
  const auto document = parseBoundedJson(body);
  const Json* status = document && document->is_object() && document->contains("Status") ? &(*document)["Status"]
                                                                                         : nullptr;
  const auto code = status ? wholeNumber(*status) : std::nullopt;
  if (!code) throw CheckupError(QStringLiteral("doh_bad_body"));
  if (*code == 3) return DnsNxdomain{};
  if (*code != 0) throw CheckupError(QStringLiteral("doh_rcode_%1").arg(*code));
  QStringList addresses;
  const auto answers = document->find("Answer");
  if (answers != document->end() && answers->is_array()) {
    for (const Json& entry : *answers) {
      if (!entry.is_object()) continue;
      const auto type = entry.contains("type") ? wholeNumber(entry["type"]) : std::nullopt;
      const auto data = entry.find("data");
      if (type != 1 || data == entry.end() || !data->is_string()) continue;
      const QString text = QString::fromStdString(data->get<std::string>());
      if (IPAddressMath::isIPv4(text)) addresses << text;
    }
  }
  if (addresses.isEmpty()) return DnsNoData{};
  return DnsAddresses{addresses};
}

// Builds "nx-" followed by 16 lowercase letters and digits, drawing secure random bytes 32 at a
// time so that each of the 36 characters is equally likely. If a batch runs out before the label
// is complete, another batch is drawn.
QString makeRandomLabel() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  QString label = QStringLiteral("nx-");
  while (label.size() < 3 + 16) {
    for (const char byte : secureRandomBytes(32)) {
      const auto value = static_cast<unsigned char>(byte);
      if (value >= 252) continue;  // 252 = 7 × 36: the rest would favour the first letters
      label += QLatin1Char(kAlphabet[value % 36]);
      if (label.size() == 3 + 16) break;
    }
  }
  return label;
}

QCoro::Task<CheckResult> DnsChecker::run(CheckupContext context) {
  // The check may outlive this checker (a late result is dropped): it holds copies.
  return runDns(_system, _reference, _makeLabel, _time, std::move(context));
}

}  // namespace ostrel::ui
