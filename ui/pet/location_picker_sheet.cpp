#include "ui/pet/location_picker_sheet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "ui/foundation/pool_task.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/location_picker_list.h"
#include "ui/pet/server_switch_ring.h"
#include "ui/theme/widget_looks.h"

namespace ostrel::ui {
namespace {

// Set once the process ends: a drawing still running stops at its next symbol.
std::atomic<bool> processEnding{false};
// Counts the drawings ended, last thing on the worker. The pool's own hand-over
// is Qt's and invisible to the thread sanitizer: what waits for a drawing
// reads this after, so that all the drawing did is seen as done before.
std::atomic<int> drawingsEnded{0};

QPointer<QThreadPool>& aheadPoolHeld() {
  static QPointer<QThreadPool> pool;
  return pool;
}

// A process that ends without ending its application first stops and waits
// for a drawing at its end, before the handlers of the text drawing's
// libraries free what a drawing still uses. Those run in the reverse order
// of their making, and a library may make one on its first use by a drawing:
// so this is made again once the first drawing is over.
void waitForDrawingsAtTheEnd() {
  std::atexit([] {
    processEnding.store(true, std::memory_order_relaxed);
    if (QThreadPool* pool = aheadPoolHeld()) pool->waitForDone();
    (void)drawingsEnded.load(std::memory_order_acquire);
  });
}

// One worker for the pictures drawn ahead, so they take one core at most.
// The application owns it: its end waits for a drawing still running, before
// the toolkit goes.
QThreadPool& aheadPool() {
  QPointer<QThreadPool>& pool = aheadPoolHeld();
  if (!pool) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(1);
    // The worker ends with each drawing, and its font caches with it: a
    // thread kept waiting would hold them until after the toolkit's end.
    pool->setExpiryTimeout(0);
    static const bool waits = (waitForDrawingsAtTheEnd(), true);
    (void)waits;
  }
  return *pool;
}

QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

// A label styled by the picker's one style sheet (by its name): one sheet
// parsed once, where a sheet per label made a long list slow to build.
QLabel* plain(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::PlainText);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

// A hidden label that only carries a look for the list's delegate.
QLabel* look(QWidget* parent, const char* name) {
  QLabel* l = plain(parent, name);
  l->hide();
  return l;
}

QLabel* pillLook(QWidget* parent, bool warn) {
  QLabel* l = look(parent, "pill");
  l->setProperty("warn", warn);
  return l;
}

QString pickerStyleSheet() {
  return QStringLiteral(
             "QLabel { background: transparent; }"
             "QLabel#location-switch-hint { color: #7B8FA3; font-size: 12px; }"
             "QLabel#location-sheet-title { color: #22364A; font-size: 19px; font-weight: 800; }"
             "QLabel#location-header { color: #7B8FA3; font-size: %1; font-weight: 800; letter-spacing: 0.6px; }"
             "QLabel#leading { font-size: 20px; }"
             "QLabel#title { color: #22364A; font-size: 15px; font-weight: 700; }"
             "QLabel#subtitle { %2 }"
             "QLabel#pill { border-radius: 6px; padding: 1px 6px; font-size: 11px; font-weight: 700; }"
             "QLabel#pill[warn=\"true\"] { color: %3; background: %4; }"
             "QLabel#pill[warn=\"false\"] { color: %5; background: %6; }")
      .arg(cssFontSize(11.5), locationSubtitleStyle(), hex(LocationPickerSheet::kWarnInk),
           hex(LocationPickerSheet::kWarnFill), hex(LocationPickerSheet::kCalmInk), hex(LocationPickerSheet::kCalmFill));
}

PickerLooks pickerLooks(QWidget* sheet) {
  PickerLooks looks;
  looks.leading = look(sheet, "leading");
  looks.title = look(sheet, "title");
  looks.subtitle = look(sheet, "subtitle");
  looks.header = look(sheet, "location-header");
  looks.header->setContentsMargins(8, 14, 8, 4);
  looks.hint = look(sheet, "location-switch-hint");
  looks.hint->setWordWrap(true);
  looks.hint->setContentsMargins(12, 2, 12, 6);
  looks.calmPill = pillLook(sheet, false);
  looks.warnPill = pillLook(sheet, true);
  return looks;
}

}  // namespace

LocationPickerSheet::LocationPickerSheet(QList<Observable*> changes, std::function<LocationPickerView()> view,
                                         std::function<void(const QString& code)> onSelect,
                                         std::function<void()> onSwitch, QWidget* parent)
    : QWidget(parent), _view(std::move(view)), _onSelect(std::move(onSelect)), _onSwitch(std::move(onSwitch)) {
  setObjectName(QStringLiteral("location-picker-sheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  setStyleSheet(pickerStyleSheet());
  _title = plain(this, "location-sheet-title");
  _title->setContentsMargins(20, 0, 20, 10);
  column->addWidget(_title);
  _list = new LocationPickerList(pickerLooks(this), this);
  _list->onTap = [this](const QString& code) {
    if (_onSelect) _onSelect(code);
  };
  column->addWidget(_list, 1);
  for (Observable* source : changes) {
    if (source) connect(source, &Observable::changed, this, [this] { rebuild(); });
  }
}

QSize LocationPickerSheet::sizeHint() const {
  return {QWidget::sizeHint().width(), _title->sizeHint().height() + _list->contentHeight()};
}

QSize LocationPickerSheet::minimumSizeHint() const { return {0, _title->sizeHint().height()}; }

void LocationPickerSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) rebuild(true);
  QWidget::changeEvent(event);
}

bool LocationPickerSheet::event(QEvent* event) {
  // Built once it lies under the texts: when placed, or at the latest when shown.
  const bool placed = event->type() == QEvent::ParentChange || event->type() == QEvent::Polish;
  if (placed || (event->type() == QEvent::Show && _rebuilds == 0)) rebuild();
  return QWidget::event(event);
}

void LocationPickerSheet::rebuild(bool force) {
  LocalizationScope* scope = LocalizationScope::nearest(this);
  if (!scope || !_view) return;  // built once it is placed under the texts
  const AppLocalizations& t = scope->catalogue();
  const LocationPickerView v = _view();
  if (!force && _shown == v) return;
  _shown = v;
  ++_rebuilds;
  _title->setText(t.petLocationSheetTitle());
  QList<PickerEntry> entries = locationPickerEntries(v, t);
  const bool ring = std::any_of(entries.cbegin(), entries.cend(),
                                [](const PickerEntry& e) { return e.trailing == PickerEntry::Trailing::ring; });
  _list->setEntries(std::move(entries));
  if (ring) {
    showRing(v, t);
  } else {
    _list->setRing(nullptr);
  }
  updateGeometry();
}

// The ring of the live choice: kept across rebuilds, so its look goes on moving.
void LocationPickerSheet::showRing(const LocationPickerView& v, const AppLocalizations& t) {
  ServerSwitchRing* ring = _list->ring();
  const bool fresh = ring == nullptr;
  if (fresh) {
    ring = new ServerSwitchRing;
    ring->setObjectName(QStringLiteral("location-sheet-switch"));
    connect(ring, &QAbstractButton::clicked, this, [this] {
      if (_onSwitch) _onSwitch();
    });
  }
  ring->setState(v.switchEnabled, v.switching, t.petSwitchServer());
  if (fresh) {
    ring->continueFrom(v.switchEnabled ? 1.0 : 0.0);
    _list->setRing(ring);
  }
}

LocationGlyphsAhead::LocationGlyphsAhead(QObject* parent) : QObject(parent) {
  connect(&_watcher, &QFutureWatcherBase::finished, this, [this] { finished(); });
}

LocationGlyphsAhead::~LocationGlyphsAhead() {
  _stop->store(true, std::memory_order_relaxed);
  _watcher.disconnect();
}

void LocationGlyphsAhead::prepare(QWidget* under, const QStringList& symbols) {
  if (!under) return;
  if (busy()) {
    _next = Request{under, symbols};
    return;
  }
  start({under, symbols});
}

void LocationGlyphsAhead::start(const Request& request) {
  if (!request.under) return;
  // The symbol's look as the picker's sheet gives it: a sheet is dressed by
  // its style sheet before it joins the window, so a stand-in of its own,
  // dressed the same way and never shown, has that look. A stand-in that
  // joined the window would come and go under a screen laying itself out.
  QFont font;
  QColor pen;
  {
    QWidget probe;
    probe.setAttribute(Qt::WA_DontShowOnScreen);
    probe.setStyleSheet(pickerStyleSheet());
    QLabel* leading = look(&probe, "leading");
    leading->ensurePolished();
    font = leading->font();
    pen = leading->palette().color(QPalette::WindowText);
  }
  const qreal scale = request.under->devicePixelRatioF();
  const QString lookKey = LocationRowDelegate::lookKey(font, pen);
  // The symbols come distinct (locationPickerSymbols()).
  QStringList symbols;
  for (const QString& symbol : request.symbols) {
    if (symbols.size() >= kMaxSymbols) break;
    if (!LocationRowDelegate::glyphKept(symbol, lookKey, scale)) symbols << symbol;
  }
  if (symbols.isEmpty()) return;
  // The worker's own font: a copy shares its data, which measuring fills in.
  // Changed and set back, it is unshared, and the worker holds it alone.
  const bool kerning = font.kerning();
  font.setKerning(!kerning);
  font.setKerning(kerning);
  _running = Running{lookKey, scale};
  _watcher.setFuture(runOnPool(aheadPool(), [font = std::move(font), pen, scale, symbols = std::move(symbols), stop = _stop] {
    Drawn drawn;
    for (const QString& symbol : symbols) {
      if (stop->load(std::memory_order_relaxed) || processEnding.load(std::memory_order_relaxed)) break;
      drawn.append({symbol, LocationRowDelegate::drawGlyph(symbol, font, pen, scale)});
    }
    drawingsEnded.fetch_add(1, std::memory_order_release);
    return drawn;
  }));
}

void LocationGlyphsAhead::finished() {
  if (!_running) return;
  static const bool waitsAfterTheFirst = (waitForDrawingsAtTheEnd(), true);
  (void)waitsAfterTheFirst;
  (void)drawingsEnded.load(std::memory_order_acquire);
  const Running running = *std::exchange(_running, std::nullopt);
  // The watcher keeps this future until the next drawing's: an empty one set
  // in its place would report finishing too.
  QFuture<Drawn> future = _watcher.future();
  if (future.resultCount() > 0) {
    for (const auto& [symbol, picture] : future.takeResult()) {
      LocationRowDelegate::keepGlyph(symbol, running.lookKey, running.scale, picture);
    }
  }
  if (std::optional<Request> next = std::exchange(_next, std::nullopt)) start(*next);
}

}  // namespace ostrel::ui
