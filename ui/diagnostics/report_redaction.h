// What a support report keeps of a text read from outside: the report goes to
// the clipboard and into a mail, so addresses and identifiers that the user
// did not mean to send are replaced by their kind. The rules are the service
// log's (URLs "<url>", UUIDs "<id>", IP addresses "<ip>", host names
// "<host>"), with e-mail addresses "<email>" besides. Linear in the text.
#pragma once

#include <QString>

namespace ostrel::ui {

// Every rule, in the order URL, e-mail, UUID, IP address, host name.
QString redactReportText(const QString& text);

// URLs alone: for the account id and e-mail address, which the report shows
// on purpose so that support can find the account.
QString redactReportUrls(const QString& text);

}  // namespace ostrel::ui
