/*
 * Parses address text into raw bytes, 4 for IPv4 and 16 for IPv6, and every public test works on
 * those bytes. Byte strings are compared bit by bit through matches; contains builds on it by
 * splitting "network/length" text, and isNonPublic runs contains over a fixed table of ranges.
 * Canonical text is written back from the parsed bytes, so one address in different spellings
 * yields the same text.
 */
#include "ui/checkup/ip_address_math.h"

#include <QStringList>
#include <arpa/inet.h>

#include <cctype>

#include <array>

namespace ostrel::ui {

namespace {

// Tested in this order.
const std::array<const char*, 15> kNonPublicRanges{
    "0.0.0.0/8",       "10.0.0.0/8",   "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16",
    "172.16.0.0/12",   "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15", "224.0.0.0/3",
    "::/128",          "::1/128",      "fc00::/7",       "fe80::/10",     "ff00::/8"};

// Everything from the first '%' on is a zone: "fe80::1%eth0" gives "fe80::1". Text without '%'
// comes back unchanged.
QString withoutZone(const QString& text) {
  const auto zone = text.indexOf(QLatin1Char('%'));
  return zone < 0 ? text : text.left(zone);
}

std::optional<QByteArray> ipv4Bytes(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4) return std::nullopt;
  QByteArray out;
  for (const QString& part : parts) {
    // Three digits at most keep toInt well inside int range before the 255 check.
    if (part.isEmpty() || part.size() > 3) return std::nullopt;
    for (QChar c : part) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const int value = part.toInt();
    if (value > 255) return std::nullopt;
    out.append(static_cast<char>(value));
  }
  return out;
}

std::optional<QByteArray> ipv6Bytes(const QString& text) {
  const QString bare = withoutZone(text);
  // Text without a colon can't be IPv6, which also keeps dotted IPv4 out. The length bound rejects
  // long input before it is converted.
  if (!bare.contains(QLatin1Char(':')) || bare.size() > 64) return std::nullopt;
  for (QChar c : bare) {  // inet_pton would stop at a NUL and read the rest as gone
    // Non-ASCII characters are mapped to 'g', which isxdigit rejects, so digits from other scripts
    // fail here and never reach inet_pton.
    if (!isxdigit(c.unicode() < 128 ? c.unicode() : 'g') && c != QLatin1Char(':') && c != QLatin1Char('.')) {
      return std::nullopt;
    }
  }
  const QByteArray latin = bare.toLatin1();
  in6_addr address{};
  // inet_pton returns 1 only for a complete, valid address, so "1::2::3" fails.
  if (inet_pton(AF_INET6, latin.constData(), &address) != 1) return std::nullopt;
  return QByteArray(reinterpret_cast<const char*>(address.s6_addr), 16);
}

// Writes the RFC 5952 form: lower-case hex groups without leading zeros, with the longest run of
// two or more zero groups shortened to "::". For 1:0:0:2:0:0:0:3 there is a run at group 1 (length
// 2) and a run at group 4 (length 3). The longer one wins, giving "1:0:0:2::3". A single zero
// group stays "0".
QString ipv6Text(const QByteArray& bytes) {
  std::array<int, 8> groups{};
  for (int i = 0; i < 8; ++i) {
    groups[i] = (static_cast<unsigned char>(bytes[2 * i]) << 8) | static_cast<unsigned char>(bytes[2 * i + 1]);
  }
  // The longest run of two or more zero groups; the first of equal runs.
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength && j - i >= 2) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  QString out;
  for (int i = 0; i < 8; ++i) {
    // Jumping to the run's last group lets the loop's ++ land just past it. All eight groups zero
    // give just "::".
    if (i == bestStart) {
      out += QStringLiteral("::");
      i += bestLength - 1;
      continue;
    }
    // No colon is added at the start or after "::", so "::1" comes out as written.
    if (!out.isEmpty() && !out.endsWith(QLatin1Char(':'))) out += QLatin1Char(':');
    out += QString::number(groups[i], 16);
  }
  return out;
}

QString ipv4Text(const QByteArray& bytes) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(static_cast<unsigned char>(bytes[0]))
      .arg(static_cast<unsigned char>(bytes[1]))
      .arg(static_cast<unsigned char>(bytes[2]))
      .arg(static_cast<unsigned char>(bytes[3]));
}

}  // namespace

bool IPAddressMath::isIPv4(const QString& text) { return ipv4Bytes(text).has_value(); }

bool IPAddressMath::isIPv6(const QString& text) { return ipv6Bytes(text).has_value(); }

std::optional<QByteArray> IPAddressMath::bytes(const QString& text) {
  if (auto v4 = ipv4Bytes(text)) return v4;
  return ipv6Bytes(text);
}

QString IPAddressMath::canonical(const QString& text) {
  if (auto v4 = ipv4Bytes(text)) return ipv4Text(*v4);
  if (auto v6 = ipv6Bytes(text)) return ipv6Text(*v6);
  return withoutZone(text);
}

bool IPAddressMath::matches(const QByteArray& a, const QByteArray& b, int bits) {
  // Byte strings of different lengths, such as IPv4 against IPv6, never match. A bit count past
  // the end never matches either.
  if (a.size() != b.size() || bits < 0 || bits > 8 * a.size()) return false;
  const int whole = bits / 8;
  for (int i = 0; i < whole; ++i) {
    if (a[i] != b[i]) return false;
  }
  const int rest = bits % 8;
  if (rest == 0) return true;
  // The mask keeps the top `rest` bits of the partial byte. For 9 bits, whole is 1 and the mask is
  // 0x80, so 0xff80 and 0xffc0 agree. For 10 bits the mask is 0xc0, which separates them.
  const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (static_cast<unsigned char>(a[whole]) & mask) == (static_cast<unsigned char>(b[whole]) & mask);
}

bool IPAddressMath::contains(const QString& address, const QString& prefix) {
  const auto slash = prefix.indexOf(QLatin1Char('/'));
  if (slash < 0) return false;
  bool isNumber = false;
  // A length that isn't an integer, as in "/x", gives false, and so does text with no slash.
  const int length = prefix.mid(slash + 1).toInt(&isNumber);
  if (!isNumber) return false;
  const auto a = bytes(address);
  const auto network = bytes(prefix.left(slash));
  if (!a || !network || a->size() != network->size()) return false;
  // The length is checked against the family: 33 fails for IPv4, 129 fails for IPv6, and negative
  // lengths fail for both.
  if (length < 0 || length > 8 * a->size()) return false;
  return matches(*a, *network, length);
}

std::optional<QString> IPAddressMath::embeddedIPv4(const QString& text) {
  const auto v6 = ipv6Bytes(text);
  if (!v6) return std::nullopt;
  // Takes the last four bytes of any IPv6 address, not only of mapped ones, so
  // "64:ff9b::cb00:7107" yields 203.0.113.7. IPv4 text yields none.
  return ipv4Text(v6->right(4));
}

bool IPAddressMath::sameIPv6Prefix64(const QString& a, const QString& b) {
  const auto first = ipv6Bytes(a);
  const auto second = ipv6Bytes(b);
  // Both texts must parse as IPv6, so IPv4 text makes this false.
  return first && second && matches(*first, *second, 64);
}

bool IPAddressMath::isNonPublic(const QString& address) {
  for (const char* range : kNonPublicRanges) {
    if (contains(address, QString::fromLatin1(range))) return true;
  }
  return false;
}

}  // namespace ostrel::ui
