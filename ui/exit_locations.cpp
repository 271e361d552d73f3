/*
 * Normalises two-letter exit country codes and, on top of that rule, keeps a short newest-first
 * list of recent ones.
 */
#include "ui/exit_locations.h"

namespace ostrel::ui {
namespace {

constexpr qsizetype kMaxRecentExitCountries = 2;

}  // namespace

QString normalizeExitCountryCode(const QString& code) {
  const QString normalized = code.trimmed().toUpper();
  // Size is checked after trimming, so " de " passes while "deu" or "d" gives "".
  if (normalized.size() != 2) return QString("");
  for (const QChar c : normalized) {
    // The check runs per UTF-16 unit, so "Ää" upper-cased to "ÄÄ" falls outside A to Z.
    if (c < u'A' || c > u'Z') return QString("");
  }
  return normalized;
}

QStringList pushRecentExitCountry(const QStringList& recents, const QString& code) {
  const QString pushed = normalizeExitCountryCode(code);
  QStringList result;
  if (!pushed.isEmpty()) result.append(pushed);
  for (const QString& entry : recents) {
    const QString normalized = normalizeExitCountryCode(entry);
    if (normalized.isEmpty() || (!pushed.isEmpty() && normalized == pushed)) continue;
    result.append(normalized);
  }
  // Keeps at most two entries; for example {"FR","DE"} pushed with "NL" becomes NL, FR, DE and is
  // cut to NL, FR.
  return result.mid(0, kMaxRecentExitCountries);
}

}  // namespace ostrel::ui
