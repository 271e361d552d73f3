/*
 * Turns a LocationPickerView into the flat list of picker lines. The Auto row comes first. Next
 * comes the selected country when it is no longer offered. Then come the Recent, Recommended now
 * and All countries sections, each under an upper-case header and skipped when empty. A switch
 * hint follows whichever row is the live choice. The row builders share selectedMark and
 * autoSymbol. locationPickerSymbols lists the leading symbols those rows would show, in the form
 * LocationGlyphsAhead::prepare takes.
 */
#include "ui/pet/location_picker_entries.h"

#include <tuple>

#include "ui/connection/exit_location_picker.h"
#include "ui/l10n/app_localizations.h"
#include "ui/settings/exit_country_names.h"

namespace ostrel::ui {
namespace {

using Trailing = PickerEntry::Trailing;

PickerEntry hint(const AppLocalizations& t) {
  PickerEntry e;
  e.kind = PickerEntry::Kind::hint;
  e.text = t.petLocationSwitchHint();
  return e;
}

PickerEntry header(const QString& text) {
  PickerEntry e;
  e.kind = PickerEntry::Kind::header;
  e.text = text.toUpper();
  return e;
}

// The ring mark is the one LocationPickerList::placeRing looks for when it places the switch
// widget; a chosen row while not live gets the check instead.
Trailing selectedMark(const LocationPickerView& v) { return v.live ? Trailing::ring : Trailing::check; }

const QString& autoSymbol() {
  // One instance, used by both autoRow and locationPickerSymbols, so the Auto row's leading symbol
  // and the first listed symbol are the same string.
  static const QString symbol = QStringLiteral("⚡");
  return symbol;
}

PickerEntry autoRow(const LocationPickerView& v, const AppLocalizations& t) {
  PickerEntry e;
  e.key = QStringLiteral("location-row-auto");
  // Auto counts as chosen exactly when no country code is selected.
  e.selected = v.selected.isEmpty();
  e.leading = autoSymbol();
  e.text = t.petLocationAuto();
  e.pill = t.petLocationRecommended();
  // "Now: <label>" shows only while Auto is chosen and currentLabel is set; a switch in progress
  // clears the label, so the generic subtitle returns.
  e.subtitle = e.selected && !v.currentLabel.isEmpty() ? t.petLocationNow(v.currentLabel) : t.petLocationAutoSub();
  e.trailing = e.selected ? selectedMark(v) : Trailing::radio;
  // An unchosen Auto row taps with the empty code, which onSelect receives as Auto; a chosen one
  // leaves tap unset and takes no tap.
  if (!e.selected) e.tap = QString();
  return e;
}

PickerEntry countryRow(const ExitCountry& country, bool freePill, const LocationPickerView& v,
                       const AppLocalizations& t) {
  PickerEntry e;
  e.key = QStringLiteral("location-row-") + country.code;
  e.selected = country.code == v.selected;
  // Only unavailable and full countries are disabled; busy and ok ones stay tappable.
  e.disabled = country.status == ExitCountryStatus::unavailable || country.status == ExitCountryStatus::full;
  e.leading = exitCountryFlag(country.code);
  e.text = exitCountryName(country.code, t.localeName());
  // Subtitles are picked in this order: status, then an active fallback, then the live city, then
  // the country's own city or nothing. For example, a chosen DE with fallbackVia set shows the
  // fallback even when currentCity is Berlin.
  if (country.status == ExitCountryStatus::unavailable) {
    e.subtitle = t.petLocationSoon();
  } else if (country.status == ExitCountryStatus::full) {
    e.subtitle = t.petLocationFull();
  } else if (e.selected && !v.fallbackVia.isEmpty()) {
    e.subtitle = t.petLocationFallbackSub(v.fallbackVia);
  } else if (e.selected && !v.currentCity.isEmpty()) {
    e.subtitle = t.petLocationNow(v.currentCity);
  } else {
    e.subtitle = country.city.value_or(QString());
  }
  // A busy country always gets the warning pill, in any section; the calm "free" pill needs ok
  // status and a section that asks for it.
  if (country.status == ExitCountryStatus::busy) {
    e.pill = t.petLocationBusy();
    e.pillWarn = true;
  } else if (country.status == ExitCountryStatus::ok && freePill) {
    e.pill = t.petLocationFree();
  }
  // Disabled wins over selected: a chosen country that became full shows a blank and takes no tap.
  e.trailing = e.disabled ? Trailing::space : e.selected ? selectedMark(v) : Trailing::radio;
  // Only rows that are neither chosen nor disabled carry their code as the tap.
  if (!e.selected && !e.disabled) e.tap = country.code;
  return e;
}

// A country's row, and the hint after it when it is the live choice.
void addCountry(QList<PickerEntry>& out, const ExitCountry& country, bool freePill, const LocationPickerView& v,
                const AppLocalizations& t) {
  out << countryRow(country, freePill, v, t);
  if (out.last().selected && !out.last().disabled && v.live) out << hint(t);
}

}  // namespace

QList<PickerEntry> locationPickerEntries(const LocationPickerView& v, const AppLocalizations& t) {
  QList<PickerEntry> out;
  out << autoRow(v, t);
  // This is the same rule addCountry applies to a country row, so the hint lands directly under
  // Auto.
  if (v.selected.isEmpty() && v.live) out << hint(t);
  // The current choice is always listed, even when no longer offered.
  if (!v.selected.isEmpty() && !v.locations.byCode(v.selected)) {
    // Built with no city, status ok and no free pill, so the row is enabled and stays selected. It
    // lands right after Auto, before any header.
    addCountry(out, {v.selected, std::nullopt, ExitCountryStatus::ok, false}, false, v, t);
  }
  const QString locale = t.localeName();
  // Grouping gets the offered locations, the recents and a code-to-name function in the current
  // locale, so any ordering by name follows the shown language.
  const ExitCountryGroups groups =
      groupExitCountries(v.locations, [&locale](const QString& code) { return exitCountryName(code, locale); }, v.recents);
  // The bool is each section's freePill; only Recommended now offers the "free" pill.
  const std::tuple<QString, const QList<ExitCountry>*, bool> sections[] = {
      {t.petLocationRecent(), &groups.recent, false},
      {t.petLocationRecommendedNow(), &groups.recommended, true},
      {t.petLocationAll(), &groups.others, false},
  };
  for (const auto& [title, countries, freePill] : sections) {
    // An empty section adds neither header nor rows; with nothing offered and Auto chosen, the
    // list is just the Auto row.
    if (countries->isEmpty()) continue;
    out << header(title);
    for (const ExitCountry& country : *countries) addCountry(out, country, freePill, v, t);
  }
  return out;
}

QStringList locationPickerSymbols(const LocationPickerView& v) {
  // Auto's symbol comes first, then the chosen country's flag (even when not offered), then every
  // offered flag. removeDuplicates keeps first occurrences, so six offered countries plus an
  // unoffered chosen one give eight symbols.
  QStringList out{autoSymbol()};
  if (!v.selected.isEmpty()) out << exitCountryFlag(v.selected);
  for (const ExitCountry& country : v.locations.countries) out << exitCountryFlag(country.code);
  out.removeDuplicates();
  return out;
}

}  // namespace ostrel::ui
