// The banner offscreen: its texts, parts and colours for each kind of offer
// and phase, read from the widget tree and the grabbed image.
#include "ui/shell/update_banner.h"
#include "ui/shell/update_banner_parts.h"

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/locale_code.h"
#include "ui/l10n/localization_scope.h"
#include "ui/shell/windows_updater.h"

namespace ostrel::ui::testing {
namespace {

// An offer with English and German notes, so tests can see which language is picked.
WindowsUpdate offerOf(bool required) {
  WindowsUpdate offer;
  offer.manifest.version = "1.5.0";
  offer.manifest.build = 150;
  offer.manifest.notes = {{"de", "Schneller verbinden."}, {"en", "Faster connections."}};
  offer.isRequired = required;
  return offer;
}

// Scans every pixel and accepts any within 7 of the wanted value on each channel, which allows for
// antialiasing at edges.
bool hasColor(const QImage& image, QColor wanted) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (qAbs(c.red() - wanted.red()) < 8 && qAbs(c.green() - wanted.green()) < 8 && qAbs(c.blue() - wanted.blue()) < 8) {
        return true;
      }
    }
  }
  return false;
}

class UpdateBannerTest : public QtAppTest {
 protected:
  // A window with a label above the banner and one below, in `language`.
  void build(const char* language = "en") {
    window = std::make_unique<QWidget>();
    // The scope is created before the banner, so the banner's first build already finds it as its
    // nearest catalogue.
    scope = new LocalizationScope(window.get(), lookupAppLocalizations(LocaleCode::fromName(QString::fromLatin1(language))));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    above = new QLabel("above", window.get());
    layout->addWidget(above);
    banner = new UpdateBanner(updater, window.get());
    layout->addWidget(banner);
    layout->addStretch();
    // A 420 px wide window gives wrapping and clamping a fixed width to work against.
    window->resize(420, 300);
    window->show();
  }
  QImage grabbed() {
    settle();
    return banner->grab().toImage();
  }
  // Lets pending layout requests run, as a turn of the loop would.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      window->layout()->activate();
    }
  }
  template <class T>
  T* part(const char* name) {
    return banner->findChild<T*>(QString::fromLatin1(name));
  }
  QString text(const char* name) {
    auto* label = part<QLabel>(name);
    return label ? label->text() : QString();
  }
  // The offer is set before the progress, so the banner rebuilds twice, and the second build
  // reflects both values.
  void show(bool required, WindowsUpdateProgress progress) {
    updater.available.setValue(offerOf(required));
    updater.progress.setValue(std::move(progress));
  }

  WindowsUpdater updater;
  std::unique_ptr<QWidget> window;
  LocalizationScope* scope = nullptr;
  QLabel* above = nullptr;
  UpdateBanner* banner = nullptr;
};

TEST_F(UpdateBannerTest, NoOfferTakesNoSpace) {
  build();
  settle();
  // With no card, the zero-margin layout gives the banner a 0×0 size hint.
  EXPECT_EQ(banner->sizeHint(), QSize(0, 0));
  EXPECT_EQ(banner->height(), 0);
  EXPECT_EQ(part<QWidget>("card"), nullptr);
}

TEST_F(UpdateBannerTest, OptionalOfferInIdle) {
  build();
  show(false, {});
  EXPECT_EQ(text("title"), "Update available");
  EXPECT_EQ(text("status"), "Ostrel 1.5.0 is ready to install.");
  ASSERT_NE(part<QPushButton>("installButton"), nullptr);
  EXPECT_EQ(part<QPushButton>("installButton")->text(), "Install");
  ASSERT_NE(part<QToolButton>("laterButton"), nullptr);
  EXPECT_EQ(part<QToolButton>("laterButton")->toolTip(), "Later");
  ASSERT_NE(part<QWidget>("notes"), nullptr);
  settle();
  // The card sits flush at the banner's top. Any gap above it belongs to whoever places the
  // banner.
  EXPECT_EQ(part<QWidget>("card")->geometry().top(), 0);  // the home panel's place keeps the gap above
  const QImage image = grabbed();
  EXPECT_TRUE(hasColor(image, QColor(0x19B895)));  // the optional offer's Install
  EXPECT_TRUE(hasColor(image, QColor(0xE3F6F0)));  // its badge
  // Later calls dismiss(), which here clears the offer. The rebuild drops the card, and after
  // settling the banner is back to zero height.
  part<QToolButton>("laterButton")->click();
  EXPECT_EQ(updater.available.value(), std::nullopt);
  settle();
  EXPECT_EQ(banner->height(), 0);
}

TEST_F(UpdateBannerTest, NotesInTheUserLanguageClampedToThreeLines) {
  build("de");
  WindowsUpdate offer = offerOf(false);
  // The German catalogue must pick the "de-AT" notes over English. Each "Neu. " repeated 200 times
  // is far more than three lines.
  offer.manifest.notes = {{"en", "English"}, {"de-AT", QString("Neu. ").repeated(200)}};
  updater.available.setValue(offer);
  auto* notes = part<QWidget>("notes");
  ASSERT_NE(notes, nullptr);
  settle();
  // Measured at the widget's laid-out width, the same width paintEvent uses.
  const QStringList lines = static_cast<ClampedText*>(notes)->linesAt(notes->width());
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
  EXPECT_TRUE(lines.first().startsWith("Neu."));
}

TEST_F(UpdateBannerTest, RequiredOfferHasNoLater) {
  build();
  show(true, {});
  EXPECT_EQ(text("title"), "Update required");
  EXPECT_EQ(text("status"), "This version is no longer supported. Install Ostrel 1.5.0 to keep using the VPN.");
  EXPECT_NE(part<QPushButton>("installButton"), nullptr);
  EXPECT_EQ(part<QToolButton>("laterButton"), nullptr);
  const QImage image = grabbed();
  EXPECT_TRUE(hasColor(image, QColor(0xF5A623)));
  EXPECT_TRUE(hasColor(image, QColor(0xFFF4DF)));
}

TEST_F(UpdateBannerTest, DownloadingShowsPercentSpinnerAndBar) {
  build();
  // 0.4299 floors to 42% in the text and truncates to 429 thousandths on the bar.
  show(false, {WindowsUpdatePhase::downloading, 0.4299, std::nullopt});
  EXPECT_EQ(text("status"), QString::fromUtf8("Downloading… 42%"));
  EXPECT_NE(part<QWidget>("spinner"), nullptr);
  EXPECT_EQ(part<QPushButton>("installButton"), nullptr);
  EXPECT_EQ(part<QToolButton>("laterButton"), nullptr);
  EXPECT_EQ(part<QWidget>("notes"), nullptr);
  auto* bar = part<QProgressBar>("progressBar");
  ASSERT_NE(bar, nullptr);
  settle();
  EXPECT_EQ(bar->height(), 5);
  EXPECT_EQ(bar->value(), 429);
  // An unknown fraction reads 0% and switches the bar to a 0..0 range.
  updater.progress.setValue({WindowsUpdatePhase::downloading, std::nullopt, std::nullopt});
  EXPECT_EQ(text("status"), QString::fromUtf8("Downloading… 0%"));
  EXPECT_EQ(part<QProgressBar>("progressBar")->maximum(), 0);  // moving without a value
  // Verifying and installing share one text and the spinner. The bar shows only while downloading.
  for (WindowsUpdatePhase phase : {WindowsUpdatePhase::verifying, WindowsUpdatePhase::installing}) {
    updater.progress.setValue({phase, std::nullopt, std::nullopt});
    EXPECT_EQ(text("status"), QString::fromUtf8("Installing the update… Ostrel will reopen by itself."));
    EXPECT_NE(part<QWidget>("spinner"), nullptr);
    EXPECT_EQ(part<QProgressBar>("progressBar"), nullptr);
  }
}

TEST_F(UpdateBannerTest, FailureAndRejection) {
  build();
  show(false, {WindowsUpdatePhase::failed, std::nullopt, "HTTP 500 from ostrel.app"});
  EXPECT_EQ(text("status"), "The update didn't install. Check your connection and try again.");
  EXPECT_EQ(part<QPushButton>("installButton")->text(), "Retry");
  EXPECT_NE(part<QToolButton>("laterButton"), nullptr);
  // The failure's status label uses the red colour, so it must appear in the grabbed image.
  EXPECT_TRUE(hasColor(grabbed(), QColor(0xD95D43)));

  // A rejection offers Later even for a required offer, and never Install or a spinner.
  for (bool required : {false, true}) {
    show(required, {WindowsUpdatePhase::rejected, std::nullopt, "update_bad_signature"});
    EXPECT_EQ(text("status"),
              "This update failed the security check and was not installed. We'll offer the next version.");
    EXPECT_EQ(part<QPushButton>("installButton"), nullptr);
    EXPECT_EQ(part<QWidget>("spinner"), nullptr);
    EXPECT_NE(part<QToolButton>("laterButton"), nullptr) << required;
  }
}

}  // namespace
}  // namespace ostrel::ui::testing
