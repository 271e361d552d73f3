// The location picker: the content of a bottom sheet with the sections Auto,
// Recent, Recommended now and All countries. It reads its view afresh and
// rebuilds in place whenever one of its `changes` fires, so an exit-locations
// refresh or a phase change while it is open shows at once.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui/foundation/observable.h"
#include "ui/pet/location_picker_entries.h"

class QLabel;

namespace ostrel::ui {

class LocationPickerList;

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
  LocationPickerList* list() const { return _list; }

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Shows the view again when it changed (always when `force`), so a notice
  // that changes nothing shown leaves a tap in progress alone.
  void rebuild(bool force = false);
  void showRing(const LocationPickerView& v, const AppLocalizations& t);

  std::function<LocationPickerView()> _view;
  std::function<void(const QString&)> _onSelect;
  std::function<void()> _onSwitch;
  QLabel* _title;
  LocationPickerList* _list;
  int _rebuilds = 0;
  std::optional<LocationPickerView> _shown;
};

// Draws the symbols a picker is about to show (its flags) on a worker before
// it opens, as its rows in the window of `under` (at its pixel ratio) would
// draw them, and keeps them where the picker looks first: its first opening
// then neither loads the colour emoji font nor decodes a flag on the UI
// thread. One drawing runs at a time, of the symbols not kept yet; the
// owner's end stops it between two symbols and drops what it drew.
class LocationGlyphsAhead final : public QObject {
 public:
  // At most this many symbols in one drawing: two-letter flags number a few hundred.
  static constexpr qsizetype kMaxSymbols = 400;

  explicit LocationGlyphsAhead(QObject* parent = nullptr);
  ~LocationGlyphsAhead() override;

  void prepare(QWidget* under, const QStringList& symbols);
  bool busy() const { return _running.has_value(); }

 private:
  using Drawn = QList<std::pair<QString, QImage>>;
  struct Request {
    QPointer<QWidget> under;
    QStringList symbols;
  };
  void start(const Request& request);
  void finished();

  QFutureWatcher<Drawn> _watcher;
  std::shared_ptr<std::atomic<bool>> _stop = std::make_shared<std::atomic<bool>>(false);
  struct Running {
    QString lookKey;
    qreal scale;
  };
  std::optional<Running> _running;
  std::optional<Request> _next;  // the last one asked while a drawing ran
};

}  // namespace ostrel::ui
