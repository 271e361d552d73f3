// Pairing codes and the links that carry them. A signed-in device shows a
// device-link code for a new device to claim; a TV or desktop that wants to
// sign in shows its sign-in nonce for a signed-in device to approve. Both are
// pairing codes: 16 to 43 characters of the unpadded base64url alphabet.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <optional>

namespace ostrel::ui {

// True when the whole text matches "^[A-Za-z0-9_-]{16,43}$" (case-sensitive).
bool isPairingCode(const QString& text);

// What a pairing link asks for: approve a waiting TV or desktop (screen "tv",
// query key "n") or claim a device-link code (screen "link", query key "c").
enum class PairingKind { tvApprove, deviceLink };

QString toString(PairingKind kind);

// A parsed pairing link: its kind and its trimmed code.
struct PairingCode {
  PairingKind kind;
  QString value;

  bool operator==(const PairingCode&) const = default;
  // "PairingCode(" kind ", " value ")".
  QString toString() const;
};

size_t qHash(const PairingCode& code, size_t seed = 0) noexcept;

// The pairing code of a link: the scheme "ostrel" with the screen as host
// ("ostrel://tv?n=…") or, without host, as its one path segment
// ("ostrel:///tv?n=…"); or "https" on the provider's web host or its "www"
// form (port 443 when stated) with the path "/tv", "/link", "/go/tv" or
// "/go/link", each with an optional trailing "/". Scheme and host are compared
// in lower case, the path as written. The key must appear exactly once and its
// trimmed value must be a pairing code; other keys are ignored.
std::optional<PairingCode> parsePairingUri(const QUrl& uri);

// A scanned QR text (absent reads as empty), trimmed: empty or longer than 512
// characters gives nothing, else the pairing code of the link it holds.
std::optional<PairingCode> parsePairingQr(const std::optional<QString>& text);

// The six-digit check code both screens of a desktop sign-in show, "ddd ddd":
// 32-bit FNV-1a over the code's UTF-16 units, modulo 1000000.
QString pairingCheckCode(const QString& code);

}  // namespace ostrel::ui

template <>
struct std::hash<ostrel::ui::PairingCode> {
  size_t operator()(const ostrel::ui::PairingCode& code) const noexcept { return ostrel::ui::qHash(code); }
};
