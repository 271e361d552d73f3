// The network checkup's readers of outside input: the platform's answers (a
// JSON document stands in for the channel's map) never crash the parsers, and
// what they keep honours their own rules; address texts that parse write a
// canonical form that parses to the same bytes and is its own canonical form.
#include <QJsonDocument>
#include <QRegularExpression>
#include <QString>

#include "fuzz/check.h"
#include "ui/checkup/checkup_error.h"
#include "ui/checkup/ip_address_math.h"
#include "ui/checkup/network_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::ui;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  const QString text = QString::fromUtf8(bytes);
  if (const auto raw = IPAddressMath::bytes(text)) {
    const QString canonical = IPAddressMath::canonical(text);
    FUZZ_CHECK(IPAddressMath::bytes(canonical) == raw);
    FUZZ_CHECK(IPAddressMath::canonical(canonical) == canonical);
    FUZZ_CHECK(IPAddressMath::isIPv4(text) != IPAddressMath::isIPv6(text));
    FUZZ_CHECK(IPAddressMath::contains(text, canonical + QStringLiteral("/%1").arg(raw->size() * 8)));
  }

  const QVariant document = QJsonDocument::fromJson(bytes).toVariant();
  const QVariantMap map = document.toMap();
  const NetworkFacts facts = parseNetworkFacts(map);
  if (facts.path) {
    FUZZ_CHECK(facts.path->primary.has_value() == facts.path->satisfied);
    FUZZ_CHECK(!facts.path->primary || !facts.path->interfaces.empty());
    for (const QString& address : facts.path->ipv6Globals) FUZZ_CHECK(IPAddressMath::isIPv6(address));
    if (facts.path->linkKey) {
      static const QRegularExpression key(QStringLiteral("^[0-9a-f]{16}$"));
      FUZZ_CHECK(key.match(*facts.path->linkKey).hasMatch());
    }
  }
  try {
    const TlsChainSnapshot chain = parseTlsChain(map);
    FUZZ_CHECK(!chain.chain.empty());
    for (const auto& certificate : chain.chain) FUZZ_CHECK(!certificate.summary.isEmpty());
  } catch (const CheckupError& error) {
    FUZZ_CHECK(error.code().startsWith(QStringLiteral("tls_chain_")));
  }
  return 0;
}
