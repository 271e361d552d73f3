/*
 * Checks the text tables, the generated accessors, locale lookup and the localisation scope. The
 * table tests make sure that every key belongs to exactly one group, that each group's table has
 * each of its keys exactly once in every language, and that each pattern marks each of its
 * parameters once. The accessor test expands keys.def again, calls every method of every catalogue
 * and looks for the given parameters in each answer. The remaining tests pin down how a locale is
 * chosen, the error message, the order of the supported locales, the text direction, the delegate,
 * and which scope AppLocalizations::of finds.
 */
#include "ui/l10n/app_localizations.h"

#include <QRegularExpression>
#include <QWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/localization_scope.h"
#include "ui/l10n/text_table.h"

namespace ostrel::ui {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Goes through LocaleCode::fromName, so the name is read just as a caller's locale would be.
const AppLocalizations& catalogue(const char* name) { return lookupAppLocalizations(LocaleCode::fromName(QString::fromLatin1(name))); }

TEST(TextTablesTest, EveryLanguageTableHoldsExactlyItsGroupsKeysOnce) {
  // A multiset, so that a key placed in two groups shows up as a count of 2 further on.
  std::multiset<int> grouped;
  for (const TextGroup* group : textGroups()) {
    std::set<int> keys;
    for (TextKey key : group->keys) {
      keys.insert(static_cast<int>(key));
      grouped.insert(static_cast<int>(key));
    }
    for (Language language : kLanguages) {
      std::multiset<int> table;
      // Each group keeps one table per language, indexed by the Language value.
      for (const TextEntry& entry : group->tables[static_cast<std::size_t>(language)]) {
        table.insert(static_cast<int>(entry.key));
        EXPECT_TRUE(keys.contains(static_cast<int>(entry.key)))
            << group->name << "/" << languageCode(language).toStdString() << " has a key of another group: "
            << textKeyInfo(entry.key).name;
        // Counted right after the insert: 1 on a key's first entry, 2 or more once the table
        // repeats it.
        EXPECT_EQ(table.count(static_cast<int>(entry.key)), 1u)
            << group->name << "/" << languageCode(language).toStdString() << " repeats " << textKeyInfo(entry.key).name;
      }
      for (int key : keys) {
        EXPECT_TRUE(table.contains(key)) << group->name << "/" << languageCode(language).toStdString() << " lacks "
                                         << textKeyInfo(static_cast<TextKey>(key)).name;
      }
    }
  }
  // Together with each count being 1, this proves the groups split the key list exactly, with no
  // key left out and none shared.
  ASSERT_EQ(grouped.size(), kTextKeyCount);
  for (const TextKeyInfo& info : textKeyInfos()) {
    EXPECT_EQ(grouped.count(static_cast<int>(info.key)), 1u) << info.name;
  }
}

// Every text marks exactly the places {1}..{n} of its n parameters, each once.
TEST(TextTablesTest, EveryTextIsNonEmptyAndMarksEachOfItsParametersOnce) {
  for (const TextKeyInfo& info : textKeyInfos()) {
    for (Language language : kLanguages) {
      const QString pattern = textPattern(language, info.key);
      const std::string where = std::string(info.name) + "/" + languageCode(language).toStdString();
      EXPECT_FALSE(pattern.trimmed().isEmpty()) << where;
      // At most three parameters exist; for a key with two, {1} and {2} must each appear once and
      // {3} not at all.
      for (int place = 1; place <= 3; ++place) {
        const QString mark = QStringLiteral("{%1}").arg(place);
        EXPECT_EQ(pattern.count(mark), place <= static_cast<int>(info.params.size()) ? 1 : 0) << where << " " << mark.toStdString();
      }
    }
  }
}

// Calls every accessor of every catalogue with distinct parameters and finds
// each of them in the answer.
TEST(AppLocalizationsTest, EveryCatalogueAnswersEveryKeyWithItsParametersInPlace) {
  // Marked texts that no catalogue text would contain, so finding one proves it was substituted.
  const QString t1 = QStringLiteral("«one»"), t2 = QStringLiteral("«two»"), t3 = QStringLiteral("«three»");
  // What each parameter kind is expected to look like in the answer: an Int as its plain digits, a
  // Text or a Value as the text it was given.
  const std::map<TextParamKind, std::array<QString, 3>> shown = {
      {TextParamKind::Int, {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")}},
      {TextParamKind::Text, {t1, t2, t3}},
      {TextParamKind::Value, {t1, t2, t3}}};
  struct Args {
    qint64 i1 = 1001, i2 = 1002, i3 = 1003;
    QString s1, s2, s3;
    QVariant v1, v2, v3;
  };
  // The QVariant members hold the same strings as the texts, since a Value shows as
  // value.toString().
  const Args a{1001, 1002, 1003, t1, t2, t3, t1, t2, t3};
  for (Language language : kLanguages) {
    const AppLocalizations& c = lookupAppLocalizations({languageCode(language), {}, {}});
    std::map<std::string, QString> answers;
// Picks the argument by the kind named in keys.def and by its position, for example ARG_Text(2)
// gives a.s2.
#define ARG_Int(n) a.i##n
#define ARG_Text(n) a.s##n
#define ARG_Value(n) a.v##n
// The same counting trick as the header: each extra parameter kind shifts a later CALLn into the
// chosen place, so a key with no kinds picks CALL0.
#define OSTREL_PICK(n, x, y, z, chosen, ...) chosen
#define CALL0(name) c.name()
#define CALL1(name, A) c.name(ARG_##A(1))
#define CALL2(name, A, B) c.name(ARG_##A(1), ARG_##B(2))
#define CALL3(name, A, B, C) c.name(ARG_##A(1), ARG_##B(2), ARG_##C(3))
#define OSTREL_TEXT_GROUP OSTREL_TEXT_NONE
// Every key of keys.def becomes one call, stored under its stringified name.
#define OSTREL_TEXT(name, ...) \
  answers[#name] = OSTREL_PICK(name __VA_OPT__(, ) __VA_ARGS__, CALL3, CALL2, CALL1, CALL0, )(name __VA_OPT__(, ) __VA_ARGS__);
#include "ui/l10n/keys.def"
#undef OSTREL_TEXT
#undef OSTREL_TEXT_GROUP
    // Equal to the key count only if every key was expanded under a distinct name.
    ASSERT_EQ(answers.size(), kTextKeyCount);
    for (const TextKeyInfo& info : textKeyInfos()) {
      const QString& text = answers[info.name];
      const std::string where = std::string(info.name) + "/" + c.localeName().toStdString();
      EXPECT_FALSE(text.trimmed().isEmpty()) << where;
      // A marker left in the answer would mean a parameter was never filled in.
      EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\{[1-3]\\}")))) << where;
      for (std::size_t i = 0; i < info.params.size(); ++i) {
        // Checks only that each given value is present, not where it was placed.
        EXPECT_TRUE(text.contains(shown.at(info.params[i])[i])) << where << " lacks parameter " << i + 1;
      }
    }
  }
}

TEST(AppLocalizationsTest, LookupChoosesByCanonicalLanguageAlone) {
  // A null expectation means unsupported. "in" is replaced by "id" and "iw" by "he", which is not
  // supported; "EN" is lowered, and scripts and regions are ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"in_ID", "id"}, {"in", "id"}, {"id", "id"}, {"pt_BR", "pt"}, {"pt_PT", "pt"}, {"ar_EG", "ar"},
      {"fa_IR", "fa"}, {"sr_Latn_RS", nullptr}, {"zh", nullptr}, {"he_IL", nullptr}, {"iw", nullptr},
      {"en_US", "en"}, {"EN", "en"}, {"ru_Cyrl_RU", "ru"}, {"de_CH", "de"}, {"", nullptr}};
  for (const auto& [name, expected] : cases) {
    const LocaleCode locale = LocaleCode::fromName(QString::fromLatin1(name));
    // isSupported and the lookup must agree for every case, thrown or not.
    EXPECT_EQ(AppLocalizations::delegate.isSupported(locale), expected != nullptr) << name;
    if (expected) {
      EXPECT_EQ(lookupAppLocalizations(locale).localeName(), QLatin1String(expected)) << name;
    } else {
      EXPECT_THROW(lookupAppLocalizations(locale), LocalizationError) << name;
    }
  }
}

TEST(AppLocalizationsTest, UnsupportedLocaleFailsNamingTheLocaleAsGiven) {
  // The full name, script and region included, appears in quotes.
  for (const auto& [name, shown] : {std::pair{"zh", "\"zh\""}, std::pair{"zh_Hant_TW", "\"zh_Hant_TW\""}}) {
    try {
      lookupAppLocalizations(LocaleCode::fromName(QString::fromLatin1(name)));
      FAIL() << "expected a failure for " << name;
    } catch (const LocalizationError& error) {
      EXPECT_THAT(error.what(), StartsWith(std::string("AppLocalizations.delegate failed to load unsupported locale ") + shown +
                                           ". This is likely an issue with the localizations generation tool. "));
      EXPECT_THAT(error.what(), HasSubstr("reproducible"));
    }
  }
}

TEST(AppLocalizationsTest, SupportedLocalesDelegateAndDirection) {
  QStringList names;
  for (const LocaleCode& locale : AppLocalizations::supportedLocales()) {
    EXPECT_TRUE(locale.script.isEmpty() && locale.region.isEmpty());
    names << locale.name();
    const AppLocalizations& c = lookupAppLocalizations(locale);
    EXPECT_EQ(c.localeName(), locale.language);
    const bool rtl = locale.language == u"ar" || locale.language == u"fa";
    EXPECT_EQ(textDirection(c), rtl ? Qt::RightToLeft : Qt::LeftToRight) << c.localeName().toStdString();
  }
  // The order of kLanguages, which supportedLocales follows.
  EXPECT_EQ(names.join(u','), u"ar,de,en,es,fa,fr,id,pt,ru,tr,vi");

  // A Qt application is set up before any task is awaited.
  testing::qtApp();
  auto loading = AppLocalizations::delegate.load(LocaleCode::fromName(u"in_ID"));
  // Both loads are finished on return, the failing one included; its error only comes when it is
  // awaited.
  EXPECT_TRUE(loading.isReady());
  EXPECT_EQ(testing::awaitTask(std::move(loading))->localeName(), u"id");
  auto failing = AppLocalizations::delegate.load(LocaleCode::fromName(u"zh"));
  EXPECT_TRUE(failing.isReady());
  EXPECT_THROW(testing::awaitTask(std::move(failing)), LocalizationError);
  EXPECT_FALSE(AppLocalizations::delegate.shouldReload(AppLocalizationsDelegate{}));
}

class LocalizationScopeTest : public testing::QtAppTest {};

TEST_F(LocalizationScopeTest, OfAnswersTheNearestScopeAndFollowsASwap) {
  QWidget top;
  // The children are owned by top and go with it; with no scope anywhere yet, of throws.
  auto* middle = new QWidget(&top);
  auto* leaf = new QWidget(middle);
  EXPECT_THROW(AppLocalizations::of(leaf), LocalizationError);

  auto* scope = new LocalizationScope(&top, catalogue("de"));
  EXPECT_EQ(AppLocalizations::of(leaf).localeName(), u"de");
  EXPECT_EQ(AppLocalizations::of(&top).localeName(), u"de");

  int announced = 0;
  QObject::connect(scope, &LocalizationScope::catalogueChanged, [&] { ++announced; });
  // Setting the same catalogue a second time announces nothing, so exactly one signal is counted.
  scope->setCatalogue(catalogue("fa"));
  scope->setCatalogue(catalogue("fa"));
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(AppLocalizations::of(leaf).localeName(), u"fa");

  // A scope on middle is nearer to leaf than top's scope is, yet top still answers from its own.
  new LocalizationScope(middle, catalogue("ru"));
  EXPECT_EQ(AppLocalizations::of(leaf).localeName(), u"ru");
  EXPECT_EQ(AppLocalizations::of(&top).localeName(), u"fa");

  QWidget orphan;
  EXPECT_THROW(AppLocalizations::of(&orphan), LocalizationError);
  // A widget with no scope above it and a null widget both throw, since there is no fallback
  // language.
  EXPECT_THROW(AppLocalizations::of(nullptr), LocalizationError);
}

}  // namespace
}  // namespace ostrel::ui
