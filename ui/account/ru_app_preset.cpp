/*
 * Keeps the list of app packages in the preset: a built-in list, replaceable by a remote list from
 * the feature flag ru_app_bypass. Every list passes through _cleanPackages, which drops malformed
 * or denied names, sorts and dedupes, so lists holding the same names compare equal. init restores
 * the stored remote list, and refresh fetches a new one with one request shared by concurrent
 * callers. accept applies a list through _apply and stores it only when it changed.
 */
#include "ui/account/ru_app_preset.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <limits>

#include "ui/account/account.h"
#include "ui/api/api_client.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

// Exact names denied outright; they are checked before any prefix or part rule.
const QSet<QString>& deniedNames() {
  static const QSet<QString> names = {
      "com.android.chrome", "com.yandex.browser", "com.yandex.browser.lite", "ru.yandex.searchplugin",
      "com.yandex.searchapp", "ru.mail.browser", "org.mozilla.firefox", "com.opera.browser", "com.opera.mini.native",
      "com.microsoft.emmx", "com.brave.browser", "com.duckduckgo.mobile.android", "com.sec.android.app.sbrowser",
      "com.UCMobile.intl", "org.telegram.messenger", "org.thunderdog.challegram", "com.whatsapp", "com.whatsapp.w4b",
      "com.google.android.youtube", "com.instagram.android", "com.discord", "com.facebook.katana", "com.facebook.orca",
      "com.twitter.android", "com.zhiliaoapp.musically", "com.viber.voip", "org.thoughtcrime.securesms",
      "com.snapchat.android", "com.spotify.music", "com.netflix.mediaclient"};
  return names;
}

// Plain starts-with prefixes: those ending in a dot match only whole leading segments, while
// "com.whatsapp" and "com.discord" also match names such as "com.discordapp".
const QStringList& deniedPrefixes() {
  static const QStringList prefixes = {
      "com.google.",  "com.android.", "com.facebook.", "com.instagram.", "com.whatsapp", "org.telegram.",
      "org.mozilla.", "com.opera.",   "com.microsoft.", "com.brave.",    "com.discord",  "com.twitter.",
      "com.zhiliaoapp.", "com.ss.android.", "com.snapchat.", "com.spotify.", "com.netflix.", "com.supercell.",
      "com.king.",    "com.mojang.",  "com.roblox.",   "com.tencent."};
  return prefixes;
}

// Whole dot-separated segments, compared in lower case, so "org.example.Games" is denied by
// "games" but "org.gamestore" is not.
const QSet<QString>& deniedParts() {
  static const QSet<QString> parts = {"browser", "chrome",    "firefox",   "opera", "telegram", "whatsapp",
                                      "youtube", "instagram", "discord",   "tiktok", "musically", "game",
                                      "games",   "gaming",    "vpn",       "proxy", "tor"};
  return parts;
}

// A browser package of a shop that the part rule would deny.
constexpr char kAllowedBrowserPackage[] = "ru.pyaterochka.app.browser";

// Wraps each text as a JSON string, so built-in and stored lists go through the same JSON path as
// remote ones.
Json textArray(const QStringList& texts) {
  Json array = Json::array();
  for (const QString& text : texts) array.push_back(jsonText(text));
  return array;
}

}  // namespace

const QStringList& RuAppPreset::builtInPackages() {
  static const QStringList builtIn = {
      "aero.pobeda.twa", "com.apegroup.mcdonaldsrussia", "com.avito.android", "com.bank.domrf.v2",
      "com.dartit.RTcabinet", "com.ertelecom.agent", "com.gnivts.selfemployed", "com.idamob.tinkoff.android",
      "com.kazanexpress.ke_app", "com.lamoda.lite", "com.logistic.sdek", "com.octopod.russianpost.client.android",
      "com.uma.musicvk", "com.vgtrk.smotrim", "com.vk.vkvideo", "com.vkontakte.android", "com.wildberries.ru",
      "com.yandex.bank", "com.yandex.lavka", "cz.bsc.rc", "goldapple.ru.goldapple.customers", "gpm.tnt_premier",
      "logo.com.mbanking", "ru.aeroflot", "ru.akbars.mobile", "ru.alfabank.mobile.android", "ru.alfadirect.app",
      "ru.apteka", "ru.aviasales", "ru.bankuralsib.mb.android", "ru.beeline.services", "ru.beru.android", "ru.bspb",
      "ru.detmir.dmbonus", "ru.dns.shop.android", "ru.domclick.mortgage", "ru.dublgis.dgismobile",
      "ru.filit.mvideo.b2c", "ru.fns.lkfl", "ru.foodfox.client", "ru.gazprombank.android.mobilebank.app",
      "ru.gibdd_pay.app", "ru.gosuslugi.auto", "ru.gosuslugi.goskey", "ru.homecredit.mycredit", "ru.instamart",
      "ru.ivi.client", "ru.kfc.kfc_delivery", "ru.kinopoisk", "ru.lenta.lentochka", "ru.leroymerlin.mobile",
      "ru.lewis.dbo", "ru.megafon.mlk", "ru.megamarket.marketplace", "ru.mkb.mobile", "ru.more.play", "ru.mos.app",
      "ru.mosmetro.metro", "ru.mts.mtstv", "ru.mts.mymts", "ru.mvm.eldo", "ru.nspk.mirpay", "ru.nspk.sbpay",
      "ru.ok.android", "ru.oneme.app", "ru.otpbank.mobile", "ru.ozon.app.android", "ru.ozon.fintech.finance",
      "ru.perekrestok.app", "ru.pyaterochka.app.browser", "ru.raiffeisennews", "ru.rostel", "ru.rshb.dbo",
      "ru.rt.video.app.mobile", "ru.rutube.app", "ru.rzd.pass", "ru.s7.android", "ru.sbcs.store",
      "ru.sberbank.investor", "ru.sberbankmobile", "ru.sigma.gisgkh", "ru.sovcomcard.halva.v1",
      "ru.sportmaster.app", "ru.start.androidmobile", "ru.tander.magnit", "ru.tele2.mytele2",
      "ru.tinkoff.investing", "ru.tutu.tutu_emp", "ru.vkusvill", "ru.vtb.invest", "ru.vtb24.mobilebanking.android",
      "ru.wildberries.bank", "ru.yandex.music", "ru.yandex.taxi", "ru.yandex.travel", "ru.yandex.yandexmaps",
      "ru.yandex.yandexnavi", "ru.yoo.money", "ru.yota.android", "ru.zen.android",
  };
  return builtIn;
}

// The built-in list is filtered like a remote one, so a built-in name caught by the deny rules is
// dropped here.
QStringList RuAppPreset::_builtInPreset() { return _cleanPackages(textArray(builtInPackages())); }

namespace {

std::optional<bool> eligibleForTests;
// The refresh that runs, shared by every caller meanwhile.
std::optional<PendingResult<void>> runningRefresh;

QCoro::Task<void> refreshOnce(QString token) {
  try {
    auto call = ApiClient::fetchFeatureFlags(token);
    const std::optional<Json> flags = co_await call;
    Json value = nullptr;
    // A missing or unreadable flag passes null on, which _apply rejects, so the preset in use
    // stays.
    if (flags && flags->is_object() && flags->contains("ru_app_bypass")) value = flags->at("ru_app_bypass");
    auto accepting = RuAppPreset::accept(std::move(value));
    co_await accepting;
  } catch (...) {
    // The preset in use stays.
  }
}

}  // namespace

QStringList _cleanPackages(const Json& values) {
  // At least two segments of letters, digits or underscores joined by single dots; hyphens, empty
  // segments and a lone word fail.
  static const QRegularExpression packageName(QStringLiteral(R"(^[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)+$)"));
  // Non-arrays yield an empty list and non-string entries are skipped, rather than raising an
  // error.
  if (!values.is_array()) return {};
  QStringList clean;
  for (const Json& value : values) {
    if (!value.is_string()) continue;
    const QString name = jsonString(value).trimmed();
    if (packageName.match(name).hasMatch() && !ruAppPresetDenied(name)) clean.append(name);
  }
  // Sorting makes duplicates adjacent, so std::unique with erase removes all of them.
  std::sort(clean.begin(), clean.end());
  clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
  return clean;
}

bool ruAppPresetDenied(const QString& packageName) {
  if (deniedNames().contains(packageName)) return true;
  for (const QString& prefix : deniedPrefixes()) {
    if (packageName.startsWith(prefix)) return true;
  }
  // The exemption comes after the name and prefix checks, so it lifts only the part rule, which
  // its "browser" segment would otherwise trip.
  if (packageName == QLatin1String(kAllowedBrowserPackage)) return false;
  for (const QString& part : packageName.split(u'.')) {
    if (deniedParts().contains(part.toLower())) return true;
  }
  return false;
}

QCoro::Task<void> RuAppPreset::init() {
  try {
    auto open = Preferences::instance();
    const std::shared_ptr<Preferences> prefs = co_await open;
    const std::optional<QString> stored = prefs->getString(prefkeys::name(prefkeys::kRuAppPresetRemote));
    if (!stored) co_return;
    const Json value = parseJsonOrDiscarded(stored->toStdString());
    // A stored text that does not parse is ignored, leaving the preset as it was.
    if (!value.is_discarded()) _apply(value);
  } catch (...) {
    // Not stored or not readable: the built-in preset stays.
  }
}

// False unless a test set an override; no other source is consulted here.
bool RuAppPreset::eligible() { return eligibleForTests.value_or(false); }

QCoro::Task<void> RuAppPreset::refresh() {
  if (!eligible()) co_return;
  const QString token = Account::token();
  if (token.isEmpty()) co_return;
  // Joins a refresh already running instead of starting a second request.
  std::optional<PendingResult<void>> running = runningRefresh;
  if (!running) {
    running = PendingResult<void>::fromTask(refreshOnce(token));
    runningRefresh = running;
    // The shared slot is cleared only if it still holds this refresh, so a later refresh that
    // replaced it is not dropped.
    running->onSettled([started = *running] {
      if (runningRefresh == started) runningRefresh.reset();
    });
  }
  auto wait = running->result();
  co_await wait;
}

QCoro::Task<bool> RuAppPreset::accept(Json value) {
  // Nothing is stored when the value is invalid or the packages are unchanged.
  if (!_apply(value)) co_return false;
  try {
    // Stored in the shape _apply reads, so init can restore it.
    const Json stored = {{"version", version}, {"packages", textArray(packages.value())}};
    auto open = Preferences::instance();
    const std::shared_ptr<Preferences> prefs = co_await open;
    auto write = prefs->setString(prefkeys::name(prefkeys::kRuAppPresetRemote), QString::fromStdString(stored.dump()));
    co_await write;
  } catch (...) {
    // The preset is in use for this run; the next start falls back to what was stored.
  }
  co_return true;
}

bool RuAppPreset::_apply(const Json& value) {
  // Requires an object whose packages entry is an array with at least one name left after
  // cleaning.
  if (!value.is_object() || !value.contains("packages") || !value.at("packages").is_array()) return false;
  const QStringList clean = _cleanPackages(value.at("packages"));
  if (clean.isEmpty()) return false;
  // The version is taken only when it is positive and fits in qint64, whether it comes as a signed
  // or an unsigned JSON number; otherwise the previous version stays.
  if (value.contains("version")) {
    const Json& given = value.at("version");
    if (given.is_number_unsigned()) {
      const auto number = given.get<std::uint64_t>();
      if (number > 0 && number <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        version = static_cast<qint64>(number);
      }
    } else if (given.is_number_integer() && given.get<qint64>() > 0) {
      version = given.get<qint64>();
    }
  }
  // An identical list returns false, so accept neither stores nor reports a change.
  if (clean == packages.value()) return false;
  packages.setValue(clean);
  return true;
}

void RuAppPreset::_resetForTests() {
  version = kBuiltInVersion;
  packages.setValue(_builtInPreset());
  runningRefresh.reset();
  eligibleForTests.reset();
}

void RuAppPreset::_setEligibleForTests(std::optional<bool> eligible) { eligibleForTests = eligible; }

QCoro::Task<void> acceptRuAppPresetQuietly() {
  // Skipped when not eligible or once appPresetPrompted is set; the preset is switched on before
  // the prompt mark is written.
  if (!RuAppPreset::eligible() || Settings::appPresetPrompted()) co_return;
  try {
    auto enable = Settings::setAppPreset(true);
    co_await enable;
    auto mark = Settings::markAppPresetPrompted();
    co_await mark;
  } catch (...) {
    // A store failure leaves the preset switched on for this run only.
  }
}

}  // namespace ostrel::ui
