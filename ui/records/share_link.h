// A share link (vless://id@host:port?key=value…#name) read as a URI: what the
// configuration builder and the tunnel probes need of it.
#pragma once

#include <QHash>
#include <QString>
#include <initializer_list>
#include <optional>

namespace ostrel::ui {

struct ShareLink {
  QString scheme;    // lower case; "" for a text without one
  QString userInfo;  // everything before "@", as the URI writes it (percent escapes kept)
  QString host;      // lower case, without brackets; "" when the URI has none
  int port = 443;    // the explicit port, else 443
  // The query as a form query: escapes decoded, "+" read as a blank, the last
  // of a repeated key kept, a key without "=" mapped to "".
  QHash<QString, QString> query;

  // The trimmed link parsed as a URI; the fragment is ignored. A malformed
  // URI throws FormatException with the URI parser's message (never the link
  // itself, which holds the user's credential).
  static ShareLink parse(const QString& link);

  // The value of the first of `keys` that is present (an empty value counts),
  // else none.
  std::optional<QString> param(std::initializer_list<QString> keys) const;
  // As above, with `fallback` when none of the keys is present.
  QString param(std::initializer_list<QString> keys, const QString& fallback) const;
};

// An encoded form query ("a=1&b=x+y&c") as a map; empty parts and parts with
// an empty key carry nothing.
QHash<QString, QString> parseFormQuery(const QString& encoded);

}  // namespace ostrel::ui
