// Arithmetic on address texts: parsing, canonical forms, prefix tests and the
// ranges that are not on the public internet.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ostrel::ui {

struct IPAddressMath {
  // Four decimal parts 0 to 255.
  static bool isIPv4(const QString& text);
  // Any RFC 4291 form (also with a dotted IPv4 tail); a zone ("%eth0") is dropped.
  static bool isIPv6(const QString& text);
  // 4 bytes for IPv4, 16 for IPv6, none otherwise.
  static std::optional<QByteArray> bytes(const QString& text);
  // Dotted decimal, or RFC 5952 text for IPv6; any other text itself, without zone.
  static QString canonical(const QString& text);
  // `prefix` is "network/length"; false for anything malformed or of another family.
  static bool contains(const QString& address, const QString& prefix);
  // The first `bits` bits of equally long byte strings agree.
  static bool matches(const QByteArray& a, const QByteArray& b, int bits);
  // The last four bytes of an IPv6 address as a dotted quad.
  static std::optional<QString> embeddedIPv4(const QString& text);
  static bool sameIPv6Prefix64(const QString& a, const QString& b);
  static bool isNonPublic(const QString& address);
};

}  // namespace ostrel::ui
