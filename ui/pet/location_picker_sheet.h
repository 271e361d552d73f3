// The location picker: the content of a bottom sheet with the sections Auto,
// Recent, Recommended now and All countries. It reads its view afresh and
// rebuilds in place whenever one of its `changes` fires, so an exit-locations
// refresh or a phase change while it is open shows at once.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/foundation/observable.h"
#include "ui/records/exit_locations.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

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

class LocationPickerSheet : public QWidget {
  Q_OBJECT

 public:
  // The row look.
  static constexpr QRgb kSelectedFill = 0xFFE3F6F0;
  static constexpr QRgb kSelectedBorder = 0xFF9EDFCB;
  static constexpr QRgb kWarnInk = 0xFF9A6500;
  static constexpr QRgb kWarnFill = 0xFFFFF4DF;
  static constexpr QRgb kCalmInk = 0xFF0E8F73;
  static constexpr QRgb kCalmFill = 0xFFE3F6F0;
  static constexpr int kRowRadius = 14;
  static constexpr double kRowBorder = 1.5;
  static constexpr int kRadioSize = 22;
  static constexpr int kRadioBorder = 2;
  static constexpr int kLeadingWidth = 30;
  static constexpr double kDisabledOpacity = 0.45;

  LocationPickerSheet(QList<Observable*> changes, std::function<LocationPickerView()> view,
                      std::function<void(const QString& code)> onSelect, std::function<void()> onSwitch,
                      QWidget* parent = nullptr);

  // The whole list's height: the sheet caps it and the list scrolls inside.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int rebuilds() const { return _rebuilds; }

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  class Row;
  class Pill;
  class Radio;

  // Builds the list again when the view changed (always when `force`), so a
  // notice that changes nothing shown leaves a tap in progress alone.
  void rebuild(bool force = false);
  void addHeader(const QString& text);
  QWidget* autoRow(const LocationPickerView& v, const AppLocalizations& t);
  QWidget* countryBlock(const ExitCountry& country, bool freePill, const LocationPickerView& v,
                        const AppLocalizations& t);
  QWidget* selectedMark(const LocationPickerView& v, const AppLocalizations& t);

  std::function<LocationPickerView()> _view;
  std::function<void(const QString&)> _onSelect;
  std::function<void()> _onSwitch;
  QLabel* _title;
  QScrollArea* _scroll;
  QWidget* _list = nullptr;
  QVBoxLayout* _rows = nullptr;
  int _rebuilds = 0;
  std::optional<LocationPickerView> _shown;
};

}  // namespace ostrel::ui
