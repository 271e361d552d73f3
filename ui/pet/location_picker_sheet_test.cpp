#include "ui/pet/location_picker_sheet.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>

#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/foundation/testing/test_navigator.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/localization_scope.h"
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
    new LocalizationScope(&nav.navigator, lookupAppLocalizations(LocaleCode::fromName(u"en")));
    nav.navigator.resize(420, 720);
    nav.navigator.show();
    auto* base = new QWidget;
    base->setObjectName("base");
    (void)nav.navigator.push(base);
  }

  LocationPickerSheet& show(LocationPickerView v) {
    view = std::move(v);
    sheet = new LocationPickerSheet(
        {&changes}, [this] { return view; }, [this](const QString& code) { selected << code; },
        [this] { ++switches; });
    (void)nav.navigator.showModalBottomSheet(sheet, {.topRadius = 24, .maxHeightFactor = 0.85});
    nav.time.advance(std::chrono::milliseconds(400));
    QCoreApplication::processEvents();
    return *sheet;
  }
  void change(LocationPickerView v) {
    view = std::move(v);
    changes.announce(changes.value() + 1);
  }

  // The list as read from the top: "auto", "#HEADER", a country code, "hint".
  QStringList entries() const {
    QStringList out;
    const QWidget* list = sheet->findChild<QWidget*>("location-row-auto")->parentWidget();
    for (QWidget* w : list->findChildren<QWidget*>()) {
      const QString name = w->objectName();
      if (name == "location-row-auto") {
        out << "auto";
      } else if (name.startsWith("location-row-")) {
        out << name.mid(13);
      } else if (name == "location-header") {
        out << "#" + static_cast<QLabel*>(w)->text();
      } else if (name == "location-switch-hint") {
        out << "hint";
      }
    }
    return out;
  }
  QWidget* row(const QString& key) const { return sheet->findChild<QWidget*>("location-row-" + key); }
  QString label(const QString& key, const char* name) const {
    auto* l = row(key)->findChild<QLabel*>(name);
    return l ? l->text() : QString("<none>");
  }
  QString trailing(const QString& key) const {
    QWidget* r = row(key);
    for (const char* name : {"location-sheet-switch", "location-sheet-selected", "radio", "space"}) {
      if (auto* w = r->findChild<QWidget*>(name)) return QString(name) + QString("@%1").arg(w->width());
    }
    return "<none>";
  }

  testing::TestNavigator nav;
  ObservableValue<int> changes{0};
  LocationPickerView view;
  LocationPickerSheet* sheet = nullptr;
  QStringList selected;
  int switches = 0;
};

TEST_F(LocationPickerSheetTest, Groups) {
  const QStringList recents{"DE", "XX", "FR", "NL"};
  struct Case {
    const char* name;
    QList<ExitCountry> countries;
    QString selected;
    QStringList expected;
  };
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
      EXPECT_TRUE(row(c.selected)->property("selected").toBool());
    }
    nav.navigator.pop();
  }
}

TEST_F(LocationPickerSheetTest, Rows) {
  LocationPickerView v;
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
    QWidget* r = row(c.key);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(label(c.key, "leading"), c.leading);
    EXPECT_EQ(label(c.key, "title"), c.title);
    EXPECT_EQ(label(c.key, "pill"), c.pill);
    EXPECT_EQ(label(c.key, "subtitle"), c.subtitle.isEmpty() ? "<none>" : c.subtitle);
    EXPECT_EQ(trailing(c.key), c.trailing);
    if (c.pill != "<none>") {
      EXPECT_EQ(r->findChild<QLabel*>("pill")->property("warn").toBool(), c.warn);
    }
    EXPECT_EQ(r->property("selected").toBool(), c.selected);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(r->graphicsEffect());
    EXPECT_EQ(dim != nullptr, c.disabled);
    if (dim) {
      EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    }
    testing::click(r);
    EXPECT_EQ(selected, c.tappable ? QStringList{c.key == "auto" ? QString() : c.key} : QStringList{});
    selected.clear();
  }
  // The pills as drawn: ink on its fill, green when calm, amber when warning.
  const auto pillLook = [](QLabel* pill) {
    pill->ensurePolished();
    const QImage image = pill->grab().toImage();
    return std::pair(pill->palette().color(QPalette::WindowText).rgb(),
                     image.pixelColor(image.width() / 2, 1).rgb());
  };
  EXPECT_EQ(pillLook(sheet->findChild<QLabel*>("pill")), std::pair(QRgb(0xFF0E8F73), QRgb(0xFFE3F6F0)));
  EXPECT_EQ(pillLook(row("NL")->findChild<QLabel*>("pill")), std::pair(QRgb(0xFF9A6500), QRgb(0xFFFFF4DF)));
  EXPECT_EQ(row("auto")->findChild<QWidget*>("radio")->size(), QSize(22, 22));
  // Fractional sizes hold (a style sheet drops "12.5px").
  EXPECT_NEAR(testing::stylePixelSize(row("DE")->findChild<QLabel*>("subtitle")), 12.5, 0.01);
  EXPECT_NEAR(testing::stylePixelSize(sheet->findChild<QLabel*>("location-header")), 11.5, 0.01);
  // The selected tile: light green inside a light green border; the others plain.
  const QImage tile = row("DE")->grab().toImage();
  EXPECT_EQ(tile.pixelColor(5, tile.height() / 2), QColor::fromRgba(0xFFE3F6F0));
  const QColor edge = tile.pixelColor(tile.width() / 2, 0);
  EXPECT_NEAR(edge.green(), 0xDF, 12);
  EXPECT_NEAR(edge.red(), 0x9E, 24);
  EXPECT_NE(row("FI")->grab().toImage().pixelColor(5, 20), QColor::fromRgba(0xFFE3F6F0));
  EXPECT_EQ(LocationPickerSheet::kRowRadius, 14);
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
  LocationPickerView countryFallback = countryOn;
  countryFallback.fallbackVia = "🇳🇱 Netherlands";
  LocationPickerView countryOff = countryOn;
  countryOff.live = false;
  countryOff.currentCity.clear();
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
    EXPECT_EQ(label(c.selectedKey, "subtitle"), c.subtitle);
    EXPECT_EQ(trailing(c.selectedKey), c.mark + (c.mark == "location-sheet-switch" ? "@40" : "@22"));
    if (auto* ring = row(c.selectedKey)->findChild<ServerSwitchRing*>("location-sheet-switch")) {
      EXPECT_EQ(ring->isEnabled(), c.ringEnabled);
      EXPECT_EQ(ring->busy(), c.ringBusy);
      EXPECT_EQ(ring->spinner()->isVisibleTo(ring), c.ringBusy);
      EXPECT_EQ(ring->accessibleName(), "Change server");
      testing::click(ring);
      EXPECT_EQ(switches, c.ringEnabled ? 1 : 0);
      switches = 0;
    }
    if (c.selectedKey == "DE") {
      EXPECT_EQ(sheet->findChild<QLabel*>("location-switch-hint") != nullptr, c.view.live);
    }
    testing::click(row(c.selectedKey));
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
  v.locations = offeredLocations({offered("DE"), offered("FR", S::ok, true)});
  change(v);
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet->rebuilds(), before + 1);
  EXPECT_EQ(entries(), (QStringList{"auto", "#RECOMMENDED NOW", "FR", "#ALL COUNTRIES", "DE"}));
  EXPECT_EQ(nav.navigator.depth(), 2) << "the same sheet, rebuilt";

  // A notice that changes nothing shown keeps the rows, and a tap in progress.
  QWidget* de = row("DE");
  change(v);
  EXPECT_EQ(sheet->rebuilds(), before + 1);
  EXPECT_EQ(row("DE"), de);
}

}  // namespace
}  // namespace ostrel::ui
