// Exit locations: the country code rule and the recent exit countries.
#pragma once

#include <QString>
#include <QStringList>

namespace ostrel::ui {

// Trimmed and upper-cased; kept only when it is exactly two letters A … Z,
// else "" (the automatic choice). A null text gives "".
QString normalizeExitCountryCode(const QString& code);

// The recent exit countries with `code` pushed: every entry normalised and the
// invalid ones dropped, a valid code put first without its other occurrences,
// at most two entries. An invalid code only cleans the list.
QStringList pushRecentExitCountry(const QStringList& recents, const QString& code);

}  // namespace ostrel::ui
