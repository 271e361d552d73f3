// The home screen's location behaviour: the location row in the panel, the
// location picker sheet, server switching with its ring, the one-time coach
// bubble and the switch-limit sheet with its way to support. The page owns
// one and forwards its location members to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/foundation/observable.h"
#include "ui/pet/location_picker_sheet.h"
#include "ui/pet/pet_home_location.h"
#include "ui/pet/switch_coach.h"
#include "ui/pet/switch_limit_sheet.h"

class QLabel;

namespace ostrel::ui {

class AppLocalizations;
class FrameScheduler;
class LocationCard;
class PetHomeController;
class ServerSwitchRing;
class TimeSource;
class Timer;

// The neighbours the location behaviour reaches; an unbound one does nothing.
struct PetHomeLocationNeighbours {
  // `covering` of the cartoon onboarding; none: never covering.
  ObservableValue<bool>* covering = nullptr;
  // The diagnostics page with its operations, pushed as a new page.
  std::function<QWidget*(DiagnosticsOperations operations)> diagnosticsPage;
  // `collect` of the support diagnostics, as the report text.
  std::function<QCoro::Task<QString>()> collectDiagnostics;
  // `supportEmailUri` of the support diagnostics: the mail link to support
  // with the lead text and the technical-details heading.
  std::function<QCoro::Task<QUrl>(QString prompt, QString heading)> supportEmailUri;
};

struct PetHomeLocationHost {
  QWidget* page = nullptr;
  std::function<PetHomeController&()> controller;
  std::function<bool()> inAir;      // the pet jumps or returns
  std::function<bool()> isPresent;  // the screen has not gone
  std::function<void()> rebuild;    // the page's rebuild, which calls rebuildRow
  // How much taller the panel may grow and still end above the fold, the
  // scene collapsed as far as it goes (none: as tall as it likes).
  std::function<int()> spareHeight;
  TimeSource* time = nullptr;
  FrameScheduler* frames = nullptr;
  PetHomeLocationNeighbours neighbours;
};

class PetHomeLocationUi : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kCoachShown{6000};
  static constexpr double kPickerHeightFactor = 0.85;
  static constexpr int kSheetRadius = 24;

  // Fills `slot` (the panel's place for the row, with a vertical layout).
  PetHomeLocationUi(PetHomeLocationHost host, QWidget* slot);
  ~PetHomeLocationUi() override;

  // Shows the row the state calls for, or none.
  void rebuildRow(const AppLocalizations& t);
  LocationFacts facts() const;

  QCoro::Task<void> openLocationPicker();
  LocationPickerView pickerView() const;
  QCoro::Task<void> onSwitchServer();
  QCoro::Task<void> maybeShowSwitchCoach();
  void hideSwitchCoach();
  // Gives back the room a hidden coach left, when the page is laid out anew
  // for another reason (a new size).
  void releaseCoachRoom();
  bool switchEnabledNow() const;
  QCoro::Task<void> showSwitchLimitSheet();
  QCoro::Task<void> contactSupport();

  LocationCard* card() const { return _card; }
  ServerSwitchRing* ring() const { return _ring; }
  SwitchCoach* coach() const { return _coach; }
  bool coachTried() const { return _coachTried; }
  const LocationGlyphsAhead& glyphsAhead() const { return _glyphsAhead; }

 private:
  bool present() const;
  void showCoach();
  // While the coach shows, the row keeps room below it for the bubble, so
  // that the bubble covers nothing of the panel; `room` false gives it back,
  // which the row does only when it changes kind.
  void keepRoomForCoach(bool room);
  // Draws the offered locations' flags ahead for the picker's first opening.
  void prepareGlyphs();

  PetHomeLocationHost _host;
  QWidget* _slot;
  std::optional<int> _rowGap;  // the gap below the row without the coach
  LocationCard* _card;
  ServerSwitchRing* _ring;  // the panel's switch ring, the coach's anchor
  QLabel* _chevron;
  QPointer<SwitchCoach> _coach;
  std::unique_ptr<Timer> _coachTimer;
  QMetaObject::Connection _pressHook;
  bool _coachTried = false;
  LocationGlyphsAhead _glyphsAhead;
  QStringList _symbolsAsked;  // the last symbols handed to _glyphsAhead
};

}  // namespace ostrel::ui
