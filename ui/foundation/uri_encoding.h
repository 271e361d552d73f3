// Percent-encoding of texts placed into a request's query, and reading it back.
#pragma once

#include <QString>
#include <QUrl>

namespace ostrel::ui {

// As a URI component: everything but letters, digits and -_.!~*'() is
// percent-encoded (a blank becomes %20).
inline QString uriComponent(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()"));
}

// As a URI query component: the same, except that a blank becomes "+".
inline QString uriQueryComponent(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'() ").replace(' ', '+'));
}

// An encoded URI query component read back: "+" is a blank, escapes decoded.
inline QString decodeUriQueryComponent(QString encoded) {
  encoded.replace(QLatin1Char('+'), QLatin1Char(' '));
  return QUrl::fromPercentEncoding(encoded.toUtf8());
}

}  // namespace ostrel::ui
