/*
 * Drives LocationPickerSheet inside a TestNavigator that carries an English LocalizationScope.
 * show opens a fresh sheet in a modal bottom sheet. change swaps the view and fires the observable
 * the sheet listens to. Helpers read the model back as short strings, find rows by key, name a
 * row's trailing mark with its width and click a row's centre. The cases cover grouping, every row
 * piece, the live ring, in-place rebuilds, keyboard and pointer taps in both directions, and
 * LocationGlyphsAhead's pictures compared with the rows' own.
 */
#include "ui/pet/location_picker_sheet.h"
#include "ui/pet/location_row_delegate.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPixmapCache>
#include <QScrollBar>

#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
#include "ui/pet/location_picker_list.h"
#include "ui/pet/server_switch_ring.h"
#include "ui/pet/testing/location_home_env.h"
#include "ui/theme/bootstrap_frame.h"
#include "ui/theme/testing/style_pixel_size.h"

namespace ostrel::ui {
namespace {

using S = ExitCountryStatus;
using testing::offered;
using testing::offeredLocations;

class LocationPickerSheetTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    // The scope sits on the navigator, so a sheet placed under it finds its texts through
    // LocalizationScope::nearest and builds.
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    // A base page goes first, so an open sheet makes the navigator's depth 2.
    auto* base = new QWidget;
    base->setObjectName("base");
    (void)nav.navigator.push(base);
  }

  // Each call makes a new sheet that reads `view` through the lambda at every rebuild. A tap
  // appends its code to `selected`, and a ring click counts in `switches`.
  LocationPickerSheet& show(LocationPickerView v) {
    view = std::move(v);
    sheet = new LocationPickerSheet(
        {&changes}, [this] { return view; }, [this](const QString& code) { selected << code; },
        [this] { ++switches; });
    (void)nav.navigator.showModalBottomSheet(sheet, {.topRadius = 24, .maxHeightFactor = 0.85});
    // The test clock moves on 400 ms and pending events run before the caller reads the sheet.
    nav.time.advance(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    return *sheet;
  }
  void change(LocationPickerView v) {
    view = std::move(v);
    // The sheet rebuilds only when an observable fires, so the value must change for the notice to
    // go out.
    changes.announce(changes.value() + 1);
  }

  LocationPickerList& list() const { return *sheet->list(); }
  // The list as read from the top: "auto", "#HEADER", a country code, "hint".
  QStringList entries() const {
    QStringList out;
    for (const PickerEntry& e : list().pickerModel().entries()) {
      if (e.kind == PickerEntry::Kind::header) {
        out << "#" + e.text;
      } else if (e.kind == PickerEntry::Kind::hint) {
        out << "hint";
      } else {
        // "location-row-" is 13 characters, so "location-row-DE" reads as "DE".
        out << (e.key == "location-row-auto" ? QString("auto") : e.key.mid(13));
      }
    }
    return out;
  }
  // Gives nullptr when no row has the key; most callers dereference it directly and so expect the
  // row to exist.
  const PickerEntry* row(const QString& key) const {
    const int at = list().pickerModel().rowOf("location-row-" + key);
    return at < 0 ? nullptr : &list().pickerModel().entry(at);
  }
  QString trailing(const QString& key) const {
    using T = PickerEntry::Trailing;
    const T mark = row(key)->trailing;
    // A ring row reports the ring widget's own geometry; every other mark reports the delegate's
    // trailing box.
    const QRect at = mark == T::ring ? list().ring()->geometry() : list().rowGeometry("location-row-" + key).trailing;
    const char* name = mark == T::ring    ? "location-sheet-switch"
                       : mark == T::check ? "location-sheet-selected"
                       : mark == T::radio ? "radio"
                                          : "space";
    // The width is appended, for example "radio@22" for a 22-pixel radio (kRadioSize) or
    // "location-sheet-switch@40" for the ring.
    return QString(name) + QString("@%1").arg(at.width());
  }
  // The click goes to the centre of the row's body inside the viewport, so it passes
  // LocationPickerList::tappableAt's body check.
  void tapRow(const QString& key) { testing::click(list().viewport(), list().rowRect("location-row-" + key).center()); }
  // The list as drawn.
  QImage drawn() const { return list().viewport()->grab().toImage(); }

  testing::TestNavigator nav;
  ObservableValue<int> changes{0};
  LocationPickerView view;
  LocationPickerSheet* sheet = nullptr;
  // Codes received by onSelect, in tap order; Auto arrives as the empty string.
  QStringList selected;
  int switches = 0;
};

TEST_F(LocationPickerSheetTest, Groups) {
  // "XX" is offered in no case, and the expected lists show it left out of Recent.
  const QStringList recents{"DE", "XX", "FR", "NL"};
  struct Case {
    const char* name;
    QList<ExitCountry> countries;
    QString selected;
    QStringList expected;
  };
  // The third argument of offered marks a country recommended. A full or unavailable recommended
  // country falls to All countries, while a full recent one stays in Recent. With four candidates,
  // US, GB and JP are recommended (busy GB included) and CA drops to All countries. All countries
  // runs CA, FI, AE by their English names. An unoffered chosen JP sits directly after Auto, under
  // no header.
  const Case cases[] = {
      {"NL recommended",
       {offered("NL", S::ok, true), offered("DE"), offered("FR")},
       "",
       {"auto", "#RECENT", "DE", "FR", "#RECOMMENDED NOW", "NL"}},
      {"NL not recommended", {offered("NL"), offered("DE"), offered("FR")}, "", {"auto", "#RECENT", "DE", "FR", "#ALL COUNTRIES", "NL"}},
      {"NL recommended but full",
       {offered("NL", S::full, true), offered("DE"), offered("FR")},
       "",
       {"auto", "#RECENT", "DE", "FR", "#ALL COUNTRIES", "NL"}},
      {"NL recommended but unavailable",
       {offered("NL", S::unavailable, true), offered("DE"), offered("FR")},
       "",
       {"auto", "#RECENT", "DE", "FR", "#ALL COUNTRIES", "NL"}},
      {"a full recent country stays recent",
       {offered("FR", S::full, true), offered("DE", S::busy, true), offered("NL", S::busy, true)},
       "",
       {"auto", "#RECENT", "DE", "FR", "#RECOMMENDED NOW", "NL"}},
      {"at most three recommended, all by name then code",
       {offered("US", S::ok, true), offered("GB", S::busy, true), offered("JP", S::ok, true), offered("CA", S::ok, true),
        offered("AE"), offered("FI"), offered("DE"), offered("FR")},
       "",
       {"auto", "#RECENT", "DE", "FR", "#RECOMMENDED NOW", "US", "GB", "JP", "#ALL COUNTRIES", "CA", "FI", "AE"}},
      {"a chosen country missing from the list comes right after Auto",
       {offered("DE"), offered("FR")},
       "JP",
       {"auto", "JP", "#RECENT", "DE", "FR"}},
      {"only Auto", {}, "", {"auto"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocationPickerView v;
    v.locations = offeredLocations(c.countries);
    v.recents = recents;
    v.selected = c.selected;
    show(v);
    EXPECT_EQ(entries(), c.expected);
    if (!c.selected.isEmpty()) {
      EXPECT_TRUE(row(c.selected)->selected);
    }
    // Popping closes the sheet, so each case builds a fresh one.
    nav.navigator.pop();
  }
}

TEST_F(LocationPickerSheetTest, Rows) {
  LocationPickerView v;
  // FR is recent but full, so it heads Recent disabled. Recommended NL and FI fill Recommended
  // now, and the chosen DE, not recommended, goes to All countries.
  v.locations = offeredLocations({offered("DE", S::ok, false, "Berlin"), offered("NL", S::busy, true),
                                  offered("FI", S::ok, true), offered("FR", S::full), offered("PL", S::unavailable),
                                  offered("US", S::busy)});
  v.recents = {"FR"};
  v.selected = "DE";
  show(v);
  EXPECT_EQ(entries(), (QStringList{"auto", "#RECENT", "FR", "#RECOMMENDED NOW", "NL", "FI", "#ALL COUNTRIES", "DE", "PL",
                                    "US"}));
  EXPECT_EQ(sheet->findChild<QLabel*>("location-sheet-title")->text(), "Where to go online");

  struct Case {
    QString key;
    QString leading, title, pill, subtitle, trailing;
    bool warn, selected, disabled, tappable;
  };
  // The fields are leading, title, pill, subtitle, trailing mark, then warn, selected, disabled
  // and tappable. FI gets "free" as an ok country in Recommended now. US is busy outside it and
  // still gets the warning pill. Disabled FR and PL show a blank; the chosen DE shows the check
  // because the view is not live.
  const Case cases[] = {
      {"auto", "⚡", "Auto", "recommended", "We'll pick what works best right now", "radio@22", false, false, false, true},
      {"FR", "🇫🇷", "France", "<none>", "Overloaded right now", "space@22", false, false, true, false},
      {"NL", "🇳🇱", "Netherlands", "busy", "", "radio@22", true, false, false, true},
      {"FI", "🇫🇮", "Finland", "free", "", "radio@22", false, false, false, true},
      {"DE", "🇩🇪", "Germany", "<none>", "Berlin", "location-sheet-selected@22", false, true, false, false},
      {"PL", "🇵🇱", "Poland", "<none>", "Back soon", "space@22", false, false, true, false},
      {"US", "🇺🇸", "United States", "busy", "", "radio@22", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    const PickerEntry* r = row(c.key);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->leading, c.leading);
    EXPECT_EQ(r->text, c.title);
    EXPECT_EQ(r->pill.isEmpty() ? "<none>" : r->pill, c.pill);
    EXPECT_EQ(r->subtitle, c.subtitle);
    EXPECT_EQ(trailing(c.key), c.trailing);
    if (c.pill != "<none>") {
      EXPECT_EQ(r->pillWarn, c.warn);
    }
    EXPECT_EQ(r->selected, c.selected);
    EXPECT_EQ(r->disabled, c.disabled);
    // Every row is tapped. Only tappable rows report a code, and Auto's code is the empty string.
    tapRow(c.key);
    EXPECT_EQ(selected, c.tappable ? QStringList{c.key == "auto" ? QString() : c.key} : QStringList{});
    selected.clear();
  }
  const QImage image = drawn();
  // The pills as drawn: ink on its fill, green when calm, amber when warning.
  const auto pillLook = [&](const QString& key, bool warn) {
    const QRect pill = list().rowGeometry("location-row-" + key).pill;
    QLabel* look = nullptr;
    for (auto* l : sheet->findChildren<QLabel*>("pill")) {
      if (l->property("warn").toBool() == warn) look = l;
    }
    look->ensurePolished();
    return std::pair(look->palette().color(QPalette::WindowText).rgb(), image.pixelColor(pill.center().x(), pill.top() + 1).rgb());
  };
  // These are kCalmInk and kCalmFill, then kWarnInk and kWarnFill, as the sheet's style sheet
  // passes them.
  EXPECT_EQ(pillLook("auto", false), std::pair(QRgb(0xFF0E8F73), QRgb(0xFFE3F6F0)));
  EXPECT_EQ(pillLook("NL", true), std::pair(QRgb(0xFF9A6500), QRgb(0xFFFFF4DF)));
  EXPECT_EQ(list().rowGeometry("location-row-auto").trailing.size(), QSize(22, 22));
  // Fractional sizes hold (a style sheet drops "12.5px").
  EXPECT_NEAR(testing::stylePixelSize(sheet->findChild<QLabel*>("subtitle")), 12.5, 0.01);
  // The header's 11.5 comes from cssFontSize(11.5) in the picker's style sheet.
  EXPECT_NEAR(testing::stylePixelSize(sheet->findChild<QLabel*>("location-header")), 11.5, 0.01);
  // The selected tile: light green inside a light green border; the others plain.
  const QRect de = list().rowRect("location-row-DE");
  // Five pixels in from the tile's left edge lies on kSelectedFill. The top edge is compared with
  // kSelectedBorder within tolerances, green 0xDF±12 and red 0x9E±24, to allow for the 1.5-pixel
  // border being blended.
  EXPECT_EQ(image.pixelColor(de.left() + 5, de.center().y()), QColor::fromRgba(0xFFE3F6F0));
  const QColor edge = image.pixelColor(de.center().x(), de.top());
  EXPECT_NEAR(edge.green(), 0xDF, 12);
  EXPECT_NEAR(edge.red(), 0x9E, 24);
  const QRect fi = list().rowRect("location-row-FI");
  EXPECT_NE(image.pixelColor(fi.left() + 5, fi.top() + 20), QColor::fromRgba(0xFFE3F6F0));
  EXPECT_EQ(LocationPickerSheet::kRowRadius, 14);
  // A disabled row is drawn faded: its darkest ink is far lighter than an enabled row's.
  const auto darkest = [&](const QRect& r) {
    int least = 255;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) least = std::min(least, qGray(image.pixel(x, y)));
    }
    return least;
  };
  // Full FR, faded by kDisabledOpacity, stays above 130, while enabled US reaches below 90.
  EXPECT_GT(darkest(list().rowRect("location-row-FR")), 130);
  EXPECT_LT(darkest(list().rowRect("location-row-US")), 90);

  // A screen reader reads every line, a row by its title with its pill and subtitle.
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&list());
  ASSERT_NE(reader, nullptr);
  QStringList read;
  for (int i = 0; i < reader->childCount(); ++i) {
    QAccessibleInterface* line = reader->child(i);
    const QString more = line->text(QAccessible::Description);
    read << line->text(QAccessible::Name) + (more.isEmpty() ? "" : " (" + more + ")");
  }
  EXPECT_EQ(read.mid(0, 5), (QStringList{"Auto (recommended, We'll pick what works best right now)", "RECENT",
                                         "France (Overloaded right now)", "RECOMMENDED NOW", "Netherlands (busy)"}));
  EXPECT_TRUE(read.contains("Germany (Berlin)"));
}

TEST_F(LocationPickerSheetTest, SelectedRowWhileConnected) {
  struct Case {
    const char* name;
    LocationPickerView view;
    QString selectedKey;
    QString subtitle;
    QStringList entries;
    QString mark;
    bool ringEnabled, ringBusy;
  };
  LocationPickerView autoOn;
  autoOn.locations = offeredLocations({offered("DE")});
  autoOn.currentLabel = "🇩🇪 Germany, Berlin";
  autoOn.live = true;
  autoOn.switchEnabled = true;
  // While switching, the label is cleared and the ring disabled, so the Auto subtitle falls back
  // and the ring shows its spinner.
  LocationPickerView autoSwitching = autoOn;
  autoSwitching.currentLabel.clear();
  autoSwitching.switching = true;
  autoSwitching.switchEnabled = false;
  LocationPickerView autoOff;
  autoOff.locations = autoOn.locations;
  LocationPickerView countryOn;
  countryOn.locations = offeredLocations({offered("DE", S::ok, false, "Munich"), offered("NL")});
  countryOn.selected = "DE";
  countryOn.currentCity = "Berlin";
  countryOn.live = true;
  countryOn.switchEnabled = true;
  // fallbackVia takes precedence over currentCity, and with neither, as in countryOff, the offered
  // city "Munich" shows.
  LocationPickerView countryFallback = countryOn;
  countryFallback.fallbackVia = "🇳🇱 Netherlands";
  LocationPickerView countryOff = countryOn;
  countryOff.live = false;
  countryOff.currentCity.clear();
  // The hint follows Auto or DE only while live. The live chosen row's mark is the 40-pixel ring;
  // otherwise it is the 22-pixel check.
  const Case cases[] = {
      {"auto, connected in Berlin", autoOn, "auto", "Now: 🇩🇪 Germany, Berlin", {"auto", "hint", "#ALL COUNTRIES", "DE"},
       "location-sheet-switch", true, false},
      {"auto, switching", autoSwitching, "auto", "We'll pick what works best right now",
       {"auto", "hint", "#ALL COUNTRIES", "DE"}, "location-sheet-switch", false, true},
      {"auto, disconnected", autoOff, "auto", "We'll pick what works best right now", {"auto", "#ALL COUNTRIES", "DE"},
       "location-sheet-selected", false, false},
      {"country, connected there", countryOn, "DE", "Now: Berlin", {"auto", "#ALL COUNTRIES", "DE", "hint", "NL"},
       "location-sheet-switch", true, false},
      {"country, in a fallback", countryFallback, "DE", "temporarily via 🇳🇱 Netherlands",
       {"auto", "#ALL COUNTRIES", "DE", "hint", "NL"}, "location-sheet-switch", true, false},
      {"country, disconnected", countryOff, "DE", "Munich", {"auto", "#ALL COUNTRIES", "DE", "NL"},
       "location-sheet-selected", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.view);
    EXPECT_EQ(entries(), c.entries);
    EXPECT_EQ(row(c.selectedKey)->subtitle, c.subtitle);
    EXPECT_EQ(trailing(c.selectedKey), c.mark + (c.mark == "location-sheet-switch" ? "@40" : "@22"));
    if (ServerSwitchRing* ring = list().ring()) {
      EXPECT_EQ(ring->objectName(), "location-sheet-switch");
      EXPECT_TRUE(list().rowRect("location-row-" + c.selectedKey).contains(ring->geometry())) << "on the chosen row";
      EXPECT_TRUE(ring->isVisibleTo(sheet));
      EXPECT_EQ(ring->isEnabled(), c.ringEnabled);
      EXPECT_EQ(ring->busy(), c.ringBusy);
      EXPECT_EQ(ring->spinner()->isVisibleTo(ring), c.ringBusy);
      EXPECT_EQ(ring->accessibleName(), "Change server");
      // A click on the ring reaches onSwitch only when the ring is enabled.
      testing::click(ring);
      EXPECT_EQ(switches, c.ringEnabled ? 1 : 0);
      switches = 0;
    }
    // The ring exists exactly when the view is live, since only then does a row carry the ring
    // mark.
    EXPECT_EQ(list().ring() != nullptr, c.view.live);
    tapRow(c.selectedKey);
    EXPECT_TRUE(selected.isEmpty()) << "the selected row takes no tap";
    nav.navigator.pop();
  }
  EXPECT_EQ(lookupAppLocalizations(LocaleCode::fromName(u"en")).petLocationSwitchHint(),
            "↻ — connect to another server, the country stays the same");
}

TEST_F(LocationPickerSheetTest, RebuildsInPlaceOnEveryChange) {
  LocationPickerView v;
  v.locations = offeredLocations({offered("DE")});
  show(v);
  const int before = sheet->rebuilds();
  // FR is added as recommended, so a Recommended now section appears above All countries.
  v.locations = offeredLocations({offered("DE"), offered("FR", S::ok, true)});
  change(v);
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet->rebuilds(), before + 1);
  EXPECT_EQ(entries(), (QStringList{"auto", "#RECOMMENDED NOW", "FR", "#ALL COUNTRIES", "DE"}));
  EXPECT_EQ(nav.navigator.depth(), 2) << "the same sheet, rebuilt";

  // A notice that changes nothing shown keeps the rows, and a tap in progress.
  int resets = 0;
  // The second change carries an identical view, and rebuild returns early when it equals the one
  // shown, so no model reset happens.
  QObject::connect(list().model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  change(v);
  EXPECT_EQ(sheet->rebuilds(), before + 1);
  EXPECT_EQ(resets, 0);
}

TEST_F(LocationPickerSheetTest, KeyboardChoosesTheCurrentRow) {
  LocationPickerView v;
  v.locations = offeredLocations({offered("DE"), offered("FR", S::full), offered("NL")});
  v.selected = "DE";
  show(v);
  list().setFocus();
  struct Case {
    QString key;
    Qt::Key press;
    QStringList chosen;
  };
  // Auto chooses the empty code. Chosen DE takes no tap, and full FR has none, so both report
  // nothing.
  const Case cases[] = {
      {"auto", Qt::Key_Return, {""}},
      {"NL", Qt::Key_Space, {"NL"}},
      {"NL", Qt::Key_Enter, {"NL"}},
      {"DE", Qt::Key_Return, {}},  // already chosen
      {"FR", Qt::Key_Return, {}},  // full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.toStdString());
    // The current index is set directly; keyPressEvent then taps that row.
    list().setCurrentIndex(list().model()->index(list().pickerModel().rowOf("location-row-" + c.key), 0));
    testing::pressKey(&list(), c.press);
    EXPECT_EQ(selected, c.chosen);
    selected.clear();
  }
  // Arrows move through the lines, passing over the full one: Auto, the header, Germany, Netherlands.
  list().setCurrentIndex(list().model()->index(0, 0));
  for (int i = 0; i < 3; ++i) testing::pressKey(&list(), Qt::Key_Down);
  EXPECT_EQ(list().currentIndex().data(LocationPickerModel::KeyRole).toString(), "location-row-NL");
}

TEST_F(LocationPickerSheetTest, RowPiecesAndTapsAtTheirPlaces) {
  LocationPickerView v;
  v.locations = offeredLocations({offered("DE", S::busy, false, "Berlin"), offered("NL")});
  v.selected = "NL";
  // Live with NL chosen, NL carries the ring. Busy DE, with its city Berlin, has a pill and a
  // subtitle to place.
  v.live = true;
  for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
    nav.navigator.setLayoutDirection(direction);
    show(v);
    const RowGeometry g = list().rowGeometry("location-row-DE");
    const bool rtl = direction == Qt::RightToLeft;
    // The flag at the reading start, the mark at the end, the pill after the title.
    EXPECT_EQ(g.leading.left() < g.title.left(), !rtl);
    EXPECT_EQ(g.trailing.left() > g.title.left(), !rtl);
    EXPECT_EQ(g.pill.left() > g.title.left(), !rtl);
    EXPECT_TRUE(g.tile.contains(g.subtitle) && g.subtitle.top() > g.title.bottom());
    // placeRing put the ring exactly on the chosen row's trailing box.
    EXPECT_EQ(list().ring()->geometry(), list().rowGeometry("location-row-NL").trailing);
    // A press in the margin beside a row or in the gap between two is no tap.
    testing::click(list().viewport(), QPoint(4, g.tile.center().y()));
    testing::click(list().viewport(), QPoint(g.tile.center().x(), g.tile.bottom() + 1));
    EXPECT_TRUE(selected.isEmpty());
    testing::click(list().viewport(), g.title.center());
    EXPECT_EQ(selected, QStringList{"DE"});
    selected.clear();
    nav.navigator.pop();
  }
}

// A long list draws the flags of the rows in view only: measuring a row
// takes its flag's height from the font, never from a drawn picture (a colour
// flag's picture is decoded anew for each), which holds because every flag
// stands in the same box.
TEST_F(LocationPickerSheetTest, ALongListDrawsOnlyTheFlagsInView) {
  QList<ExitCountry> countries;
  // The second letter steps by 3, giving nine codes per first letter, so 200 codes are reached two
  // codes into the 23rd letter.
  for (char a = 'A'; a <= 'Z' && countries.size() < 200; ++a) {
    for (char b = 'A'; b <= 'Z' && countries.size() < 200; b += 3) {
      countries << offered(QString(QChar(a)) + QChar(b), S::ok, false, QStringLiteral("City"));
    }
  }
  LocationPickerView v;
  v.locations = offeredLocations(countries);
  show(v);
  nav.navigator.grab();
  const auto* delegate = static_cast<const LocationRowDelegate*>(list().itemDelegate());
  EXPECT_GT(delegate->picturesMade(), 0);
  // With 200 rows, only the ones in view make pictures, fewer than 30.
  EXPECT_LT(delegate->picturesMade(), 30) << "of 200 flags";

  const QLabel* leading = sheet->findChild<QLabel*>("leading");
  ASSERT_NE(leading, nullptr);
  const QFontMetricsF metrics(leading->font());
  // The bounding rect is united with a one-pixel column spanning ascent to height, so a glyph's
  // box is at least the line's.
  const auto box = [&](const QString& text) {
    return metrics.boundingRect(text).united(QRectF(0, -metrics.ascent(), 1, metrics.height()));
  };
  const QRectF first = box(QString::fromUcs4(U"\U0001F1E6\U0001F1E9"));
  // Samples pairs from the same symbol range as the first flag, every fifth second symbol, and
  // expects every box to share its top and height.
  for (char32_t a = 0x1F1E6; a <= 0x1F1FF; ++a) {
    for (char32_t b = 0x1F1E6; b <= 0x1F1FF; b += 5) {
      const char32_t flag[] = {a, b};
      const QRectF each = box(QString::fromUcs4(flag, 2));
      EXPECT_EQ(each.top(), first.top());
      EXPECT_EQ(each.height(), first.height());
    }
  }
}

TEST_F(LocationPickerSheetTest, RebuildKeepsTheScrolledPlace) {
  QList<ExitCountry> many;
  for (const char* code : {"AT", "BE", "CH", "CZ", "DE", "DK", "ES", "FI", "FR", "GB", "IE", "IT", "NL", "NO", "PL",
                           "PT", "SE", "US"}) {
    many << offered(code);
  }
  LocationPickerView v;
  v.locations = offeredLocations(many);
  v.selected = "US";
  v.live = true;
  v.switchEnabled = true;
  show(v);
  ASSERT_GT(list().verticalScrollBar()->maximum(), 200) << "a list longer than the sheet";
  list().verticalScrollBar()->setValue(200);
  const QRect ring = list().ring()->geometry();
  v.switching = true;
  // Only switching changes, so the rebuild resets the model but keeps the scroll value and the
  // ring on its row, now busy.
  change(v);
  EXPECT_EQ(list().verticalScrollBar()->value(), 200);
  EXPECT_EQ(list().ring()->geometry(), ring) << "the ring stays on its row";
  EXPECT_TRUE(list().ring()->busy());
}

// Flags drawn ahead on a worker, as the home screen has them drawn once it
// knows the offered locations: the rows find them and draw none themselves.
class LocationGlyphsAheadTest : public LocationPickerSheetTest {
 protected:
  // Codes are made as in the long-list test, and US is chosen.
  static LocationPickerView many(int count) {
    QList<ExitCountry> countries;
    for (char a = 'A'; a <= 'Z' && countries.size() < count; ++a) {
      for (char b = 'A'; b <= 'Z' && countries.size() < count; b += 3) {
        countries << offered(QString(QChar(a)) + QChar(b), S::ok, false, QStringLiteral("City"));
      }
    }
    LocationPickerView v;
    v.locations = offeredLocations(countries);
    v.selected = "US";  // not offered, still listed
    return v;
  }
  void drawAhead(const LocationPickerView& v) {
    // The owner is local, so it is destroyed on return. The loop waits until finished() has kept
    // the results and started no further drawing.
    LocationGlyphsAhead ahead;
    ahead.prepare(&nav.navigator, locationPickerSymbols(v));
    while (ahead.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // The kept pictures of `symbols` for the leading look `look`, by symbol.
  static QHash<QString, QImage> kept(const QStringList& symbols, const QString& look, qreal scale) {
    QHash<QString, QImage> out;
    for (const QString& symbol : symbols) {
      QPixmap picture;
      // Pictures are looked up in QPixmapCache under "picker-glyph:<symbol>:<look>:<scale>",
      // checked for their pixel ratio and converted to one format so they compare pixel for pixel.
      if (QPixmapCache::find(QStringLiteral("picker-glyph:%1:%2:%3").arg(symbol, look).arg(scale), &picture)) {
        EXPECT_EQ(picture.devicePixelRatio(), scale) << symbol.toStdString();
        out.insert(symbol, picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
      }
    }
    return out;
  }
  QString leadingLook() const {
    const QLabel* leading = sheet->findChild<QLabel*>("leading");
    // This is the same lookKey that LocationGlyphsAhead::start computes from its never-shown probe
    // label.
    return LocationRowDelegate::lookKey(leading->font(), leading->palette().color(QPalette::WindowText));
  }
};

TEST_F(LocationGlyphsAheadTest, PicturesEqualTheRowsOwnPixelForPixel) {
  // Few enough rows that all are in view, so the rows draw every symbol.
  const LocationPickerView v = many(6);
  const QStringList symbols = locationPickerSymbols(v);
  ASSERT_EQ(symbols.size(), 8) << "Auto's, the chosen one's and the six offered";
  // The cache is cleared before each side, so the first set holds only what the rows drew and the
  // second only what was drawn ahead.
  QPixmapCache::clear();
  show(v);
  nav.navigator.grab();
  const qreal scale = list().devicePixelRatioF();
  const QHash<QString, QImage> own = kept(symbols, leadingLook(), scale);
  ASSERT_EQ(own.size(), symbols.size()) << "every row drew its symbol";

  QPixmapCache::clear();
  drawAhead(v);
  const QHash<QString, QImage> ahead = kept(symbols, leadingLook(), scale);
  ASSERT_EQ(ahead.size(), symbols.size()) << "kept under the keys the rows look for";
  for (const QString& symbol : symbols) {
    const QImage& picture = own[symbol];
    bool inked = false;
    // A transparent pair would compare equal, so each row picture must hold at least one inked
    // pixel.
    for (int y = 0; y < picture.height() && !inked; ++y) {
      for (int x = 0; x < picture.width() && !inked; ++x) inked = qAlpha(picture.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(inked) << "a symbol drawn, not an empty picture: " << symbol.toStdString();
    EXPECT_EQ(ahead[symbol].size(), own[symbol].size()) << symbol.toStdString();
    EXPECT_TRUE(ahead[symbol] == own[symbol]) << symbol.toStdString();
  }
}

TEST_F(LocationGlyphsAheadTest, OpeningAfterwardsDrawsNoSymbol) {
  const LocationPickerView v = many(200);
  QPixmapCache::clear();
  drawAhead(v);
  // glyphsDrawn is read after the drawing ahead, so any later change would come from the rows
  // drawing a symbol themselves.
  const int drawn = LocationRowDelegate::glyphsDrawn();
  show(v);
  nav.navigator.grab();
  // Scrolling to the bottom brings other flags into view, which must also be found in the cache.
  list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum());
  nav.navigator.grab();
  const auto* delegate = static_cast<const LocationRowDelegate*>(list().itemDelegate());
  EXPECT_GT(delegate->picturesMade(), 10) << "the flags in view, at the top and the bottom";
  EXPECT_EQ(LocationRowDelegate::glyphsDrawn(), drawn);
}

TEST_F(LocationGlyphsAheadTest, AnEndedOwnerKeepsNothing) {
  const LocationPickerView v = many(200);
  const QStringList symbols = locationPickerSymbols(v);
  QPixmapCache::clear();
  {
    LocationGlyphsAhead ahead;
    ahead.prepare(&nav.navigator, symbols);
    // The owner is destroyed while still busy, which sets the shared stop flag and disconnects the
    // watcher, so its results are never kept.
    ASSERT_TRUE(ahead.busy());
  }
  // One worker takes the drawings in turn: once a later one is kept, the
  // ended owner's has run too.
  LocationPickerView later;
  // The later view draws only Auto's symbol and ZZ's flag. On the single worker it runs after the
  // ended one, so waiting for it also waits for the first.
  later.selected = "ZZ";
  drawAhead(later);
  QCoreApplication::processEvents();
  // A sheet is shown only to read the leading look; mid(1) skips Auto's symbol, which the later
  // drawing kept.
  show(LocationPickerView{});
  EXPECT_TRUE(kept(symbols.mid(1), leadingLook(), list().devicePixelRatioF()).isEmpty());
}

}  // namespace
}  // namespace ostrel::ui
