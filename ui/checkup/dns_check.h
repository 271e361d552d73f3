// The DNS check: the system resolver and a DNS-over-HTTPS reference answer the
// same two questions (the API host, and a fresh name that cannot exist); an
// invented answer, a private answer for the API host, or addresses that
// neither match the reference nor lie in the provider's networks are reported.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>
#include <qcoro/qcorotask.h>

#include "ui/checkup/http_fetcher.h"
#include "ui/checkup/network_checker.h"
#include "ui/foundation/time_source.h"

namespace ostrel::ui {

struct DnsAddresses {
  QStringList addresses;
  bool operator==(const DnsAddresses&) const = default;
};
struct DnsNxdomain {
  bool operator==(const DnsNxdomain&) const = default;
};
struct DnsNoData {
  bool operator==(const DnsNoData&) const = default;
};
using DnsAnswer = std::variant<DnsAddresses, DnsNxdomain, DnsNoData>;
// "DnsAnswer.addresses([a, b])", "DnsAnswer.nxdomain", "DnsAnswer.noData".
QString toString(const DnsAnswer& answer);

class SystemResolver {
 public:
  virtual ~SystemResolver() = default;
  // The answer, or a CheckupError ("gai_-3", "gai_error").
  virtual QCoro::Task<DnsAnswer> resolve(QString name) = 0;
};

// The operating system's resolver (getaddrinfo, any family) on a worker; a
// lookup that outlives its caller's deadline ends there and is dropped.
class LookupSystemResolver : public SystemResolver {
 public:
  QCoro::Task<DnsAnswer> resolve(QString name) override;

  // The answer a failed lookup's code stands for: "no such name" and "no
  // data" (7, 8 and this system's own codes) read as NXDOMAIN; any other code
  // throws CheckupError "gai_" and the code.
  static DnsAnswer answerForCode(int code);
};

class DohResolver {
 public:
  DohResolver(std::vector<QUrl> endpoints, std::shared_ptr<HttpFetcher> fetcher,
              std::chrono::milliseconds limit = std::chrono::seconds(4))
      : _endpoints(std::move(endpoints)), _fetcher(std::move(fetcher)), _limit(limit) {}
  virtual ~DohResolver() = default;

  // Every endpoint at once; the first that answers decides. Throws
  // CheckupError "doh_no_endpoints" or "doh_unavailable".
  virtual QCoro::Task<DnsAnswer> resolveA(QString name);

  // A JSON answer; throws CheckupError "doh_rcode_N" or "doh_bad_body".
  static DnsAnswer parse(const QByteArray& body);

 private:
  // One endpoint's answer, or none for any failure.
  static QCoro::Task<std::optional<DnsAnswer>> ask(std::shared_ptr<HttpFetcher> fetcher, QUrl endpoint, QString name,
                                                   std::chrono::milliseconds limit);

  std::vector<QUrl> _endpoints;
  std::shared_ptr<HttpFetcher> _fetcher;
  std::chrono::milliseconds _limit;
};

// The machine's resolver in a run on stand-ins: the deployment's resolver in
// the JSON form answers in its place (IPv4 only), so a lookup never leaves
// for the machine's DNS servers.
class DohSystemResolver : public SystemResolver {
 public:
  explicit DohSystemResolver(std::shared_ptr<DohResolver> standin) : _standin(std::move(standin)) {}
  QCoro::Task<DnsAnswer> resolve(QString name) override { return _standin->resolveA(std::move(name)); }

 private:
  std::shared_ptr<DohResolver> _standin;
};

// "nx-" and 16 characters of [a-z0-9] from the secure random source.
QString makeRandomLabel();

class DnsChecker : public NetworkChecker {
 public:
  DnsChecker(std::shared_ptr<SystemResolver> system, std::shared_ptr<DohResolver> reference,
             std::function<QString()> makeLabel = makeRandomLabel, TimeSource& time = TimeSource::system())
      : _system(std::move(system)), _reference(std::move(reference)), _makeLabel(std::move(makeLabel)), _time(time) {}

  CheckId id() const override { return CheckId::dns; }
  QCoro::Task<CheckResult> run(CheckupContext context) override;

 private:
  std::shared_ptr<SystemResolver> _system;
  std::shared_ptr<DohResolver> _reference;
  std::function<QString()> _makeLabel;
  TimeSource& _time;
};

}  // namespace ostrel::ui
