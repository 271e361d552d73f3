// AppLocalizations: the one text catalogue of the UI, in eleven languages. Its
// accessors come from the key list (keys.def): a getter per key without
// parameters, a method with one to three positional parameters otherwise.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "ui/l10n/language.h"
#include "ui/l10n/locale_code.h"
#include "ui/l10n/text_key.h"

class QWidget;

namespace ostrel::ui {

// The C++ types of the parameter kinds of the key list.
namespace text_param {
using Int = qint64;
using Text = const QString&;
using Value = const QVariant&;
}  // namespace text_param

// A catalogue asked for where none can be had: an unsupported locale, a widget
// with no localisation scope above it. Both are programming errors.
class LocalizationError : public std::logic_error {
 public:
  explicit LocalizationError(const QString& message) : std::logic_error(message.toStdString()) {}
};

class AppLocalizationsDelegate;

class AppLocalizations {
 public:
  virtual ~AppLocalizations() = default;
  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

  // The two-letter code of the catalogue's language, "ar" … "vi".
  const QString& localeName() const { return _localeName; }

  static const AppLocalizationsDelegate delegate;

  // ar, de, en, es, fa, fr, id, pt, ru, tr, vi: language codes alone.
  static const QList<LocaleCode>& supportedLocales();

  // The catalogue of the nearest localisation scope above `widget`; fails with
  // LocalizationError when there is none (there is no fallback language).
  static const AppLocalizations& of(const QWidget* widget);

#define OSTREL_TEXT_PICK(n, a, b, c, chosen, ...) chosen
#define OSTREL_TEXT(name, ...)                                                                     \
  OSTREL_TEXT_PICK(name __VA_OPT__(, ) __VA_ARGS__, OSTREL_TEXT_METHOD3, OSTREL_TEXT_METHOD2,      \
                   OSTREL_TEXT_METHOD1, OSTREL_TEXT_GETTER, )                                      \
  (name __VA_OPT__(, ) __VA_ARGS__)
#define OSTREL_TEXT_GETTER(name) \
  QString name() const { return pattern(TextKey::name); }
#define OSTREL_TEXT_METHOD1(name, A) \
  QString name(text_param::A p1) const { return filled(TextKey::name, {paramText(p1)}); }
#define OSTREL_TEXT_METHOD2(name, A, B)                             \
  QString name(text_param::A p1, text_param::B p2) const {          \
    return filled(TextKey::name, {paramText(p1), paramText(p2)}); \
  }
#define OSTREL_TEXT_METHOD3(name, A, B, C)                                         \
  QString name(text_param::A p1, text_param::B p2, text_param::C p3) const {       \
    return filled(TextKey::name, {paramText(p1), paramText(p2), paramText(p3)}); \
  }
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT_GROUP
#undef OSTREL_TEXT_METHOD3
#undef OSTREL_TEXT_METHOD2
#undef OSTREL_TEXT_METHOD1
#undef OSTREL_TEXT_GETTER
#undef OSTREL_TEXT
#undef OSTREL_TEXT_PICK

 protected:
  explicit AppLocalizations(QString localeName) : _localeName(std::move(localeName)) {}

  // The key's text in this catalogue's language, {1}..{3} marking the parameters.
  virtual QString pattern(TextKey key) const = 0;

 private:
  // Integers in ASCII digits without grouping in every language; a value by its text form.
  static QString paramText(qint64 number) { return QString::number(number); }
  static const QString& paramText(const QString& text) { return text; }
  static QString paramText(const QVariant& value) { return value.toString(); }

  QString filled(TextKey key, std::initializer_list<QString> args) const;

  QString _localeName;
};

// A catalogue for a locale, chosen by its canonical language code alone (the
// script and region are ignored). Catalogues are immutable and live for the
// whole program, so the reference may be kept and shared. Fails with
// LocalizationError for a language outside the eleven.
const AppLocalizations& lookupAppLocalizations(const LocaleCode& locale);

// The localisation delegate that the application root installs.
class AppLocalizationsDelegate {
 public:
  constexpr AppLocalizationsDelegate() = default;

  bool isSupported(const LocaleCode& locale) const;
  // Already complete when returned.
  QCoro::Task<const AppLocalizations*> load(LocaleCode locale) const;
  bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

// The layout direction of a catalogue's language: right to left for ar and fa.
Qt::LayoutDirection textDirection(const AppLocalizations& catalogue);

}  // namespace ostrel::ui
