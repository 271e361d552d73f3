// The network checkup's readers of answer bodies from the network: the
// DNS-over-HTTPS JSON answer, the public-address answer and the IPv6 trace
// page. None crashes; what they keep is what their rules allow; they read
// JSON within the UI's shared bounds and add none of their own.
#include <QByteArray>
#include <QString>

#include "fuzz/check.h"
#include "ui/checkup/checkup_error.h"
#include "ui/checkup/dns_check.h"
#include "ui/checkup/ip_address_math.h"
#include "ui/checkup/remote_checks.h"
#include "ui/foundation/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  try {
    const DnsAnswer answer = DohResolver::parse(body);
    if (const auto* found = std::get_if<DnsAddresses>(&answer)) {
      FUZZ_CHECK(!found->addresses.isEmpty());
      for (const QString& address : found->addresses) FUZZ_CHECK(IPAddressMath::isIPv4(address));
    }
  } catch (const CheckupError& error) {
    FUZZ_CHECK(error.code() == QStringLiteral("doh_bad_body") || error.code().startsWith(QStringLiteral("doh_rcode_")));
  }

  const QByteArray text = QString::fromUtf8(body).toUtf8();
  const Json document = parseJsonOrDiscarded(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  bool hasAddress = false;
  if (document.is_object()) {
    const auto ip = document.find("ip");
    hasAddress = ip != document.end() && ip->is_string() &&
                 IPAddressMath::bytes(QString::fromStdString(ip->get<std::string>())).has_value();
  }
  FUZZ_CHECK(PublicIPChecker::parseBody(body).has_value() == hasAddress);

  if (const auto facts = PublicIPChecker::parseBody(body)) {
    const auto ip = facts->value(QStringLiteral("ip"));
    FUZZ_CHECK(ip && IPAddressMath::bytes(*ip).has_value());
    FUZZ_CHECK(facts->value(QStringLiteral("ip_version")) ==
               (IPAddressMath::isIPv4(*ip) ? QStringLiteral("4") : QStringLiteral("6")));
  }

  if (const auto address = IPv6Checker::parseTraceIP(QString::fromUtf8(body))) {
    FUZZ_CHECK(IPAddressMath::bytes(*address).has_value());
  }
  return 0;
}
