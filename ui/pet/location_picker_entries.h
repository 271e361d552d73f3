// What the location picker lists, line by line: the rows, the section headers
// and the switch hint, worked out from the controller's state without any
// widget, so the list can be drawn by one delegate and checked as plain data.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "ui/records/exit_locations.h"

namespace ostrel::ui {

class AppLocalizations;

// What the picker shows.
struct LocationPickerView {
  ExitLocations locations;
  QString selected;       // the effective exit country; "" is Auto
  QStringList recents;    // exitCountryRecents
  QString currentLabel;   // "<flag> <country>, <city>" while connected and not switching
  QString currentCity;    // the exit's city when it lies in the selected country
  QString fallbackVia;    // the via label while an exit fallback is active
  bool switchEnabled = false;
  bool switching = false;
  bool live = false;      // connected, or a switch runs

  bool operator==(const LocationPickerView&) const = default;
};

// One line of the picker.
struct PickerEntry {
  enum class Kind { row, header, hint };
  // The mark at a row's end: an empty circle, the check of the chosen row
  // while disconnected, the change-server ring while live, or a blank.
  enum class Trailing { radio, check, ring, space };

  Kind kind = Kind::row;
  QString key;       // a row's "location-row-auto" or "location-row-<code>"
  QString text;      // a row's title, a header (upper case) or the hint
  QString leading;   // a row's flag, or "⚡"
  QString pill;      // empty: none
  bool pillWarn = false;
  QString subtitle;  // empty: none
  Trailing trailing = Trailing::radio;
  bool selected = false;
  bool disabled = false;
  std::optional<QString> tap;  // the code a tap chooses ("" is Auto); none: takes no tap

  bool operator==(const PickerEntry&) const = default;
};

QList<PickerEntry> locationPickerEntries(const LocationPickerView& v, const AppLocalizations& t);

// The distinct symbols (`leading`) the rows of `v` show, Auto's first.
QStringList locationPickerSymbols(const LocationPickerView& v);

}  // namespace ostrel::ui
