#include "ui/settings/root_locale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "ui/foundation/testing/qt_app.h"
#include "ui/settings/testing/scoped_app_language.h"
#include "ui/theme/pet_theme.h"

namespace ostrel::ui {
namespace {

using testing::ScopedAppLanguage;

constexpr QRgb kIconColour = 0xFFFF00FF;

// Whether Qt's own translation of `language` is where the program looks for it.
bool hasQtTranslation(const char* language) {
  QTranslator probe;
  return probe.load(QStringLiteral("qtbase_") + QLatin1String(language),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

// The columns of a button's icon and of its label's letters, on its middle row band.
struct ButtonInk {
  int iconLeft = 10000, iconRight = -1, textLeft = 10000, textRight = -1;
};

ButtonInk inkOf(QPushButton& button) {
  const QImage image = button.grab().toImage();
  const QColor background = image.pixelColor(image.width() / 2, 4);
  ButtonInk ink;
  const int middle = image.height() / 2;
  for (int y = middle - 6; y <= middle + 6; ++y) {
    for (int x = 4; x < image.width() - 4; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.rgba() == kIconColour) {
        ink.iconLeft = std::min(ink.iconLeft, x);
        ink.iconRight = std::max(ink.iconRight, x);
      } else if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                     std::abs(c.blue() - background.blue()) > 90 &&
                 !(c.red() > 200 && c.blue() > 200 && c.green() < 120)) {
        ink.textLeft = std::min(ink.textLeft, x);
        ink.textRight = std::max(ink.textRight, x);
      }
    }
  }
  return ink;
}

class RootLocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::qtApp(); }
  void SetUp() override {
    ASSERT_TRUE(hasQtTranslation("ar") && hasQtTranslation("fa"))
        << "Qt's translations (qtbase_ar.qm, qtbase_fa.qm) are not in "
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
        << ": install qt6-translations-l10n (scripts/setup does)";
    root.resize(360, 80);
    applyPetTheme(&root);
    auto* column = new QVBoxLayout(&root);
    button = new QPushButton(QStringLiteral("Sign out"), &root);
    setPetRole(button, PetRole::outlinedButton);
    QPixmap square(18, 18);
    square.fill(QColor::fromRgba(kIconColour));
    button->setIcon(QIcon(square));
    button->setIconSize(QSize(18, 18));
    column->addWidget(button);
  }
  QWidget root;
  QPushButton* button = nullptr;
};

// With Qt's own translation installed as the program installs it, the
// direction stays the root's: an icon button keeps its icon beside its label,
// on the reading side, in every direction and after a change of language.
TEST_F(RootLocaleTest, IconButtonsKeepIconAndLabelTogetherOnTheReadingSide) {
  struct Case {
    const char* language;
    Qt::LayoutDirection direction;
  };
  const Case cases[] = {{"ar", Qt::RightToLeft}, {"en", Qt::LeftToRight}, {"fa", Qt::RightToLeft},
                        {"de", Qt::LeftToRight}};
  ScopedAppLanguage language(&root, {"en", {}, {}});
  root.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    language.set({c.language, {}, {}});
    // Qt turns the application on the language change it posts.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCoreApplication::processEvents();
    EXPECT_EQ(root.layoutDirection(), c.direction);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    const ButtonInk ink = inkOf(*button);
    ASSERT_GE(ink.iconRight, 0);
    ASSERT_GE(ink.textRight, 0);
    const int gap = c.direction == Qt::RightToLeft ? ink.iconLeft - ink.textRight : ink.textLeft - ink.iconRight;
    EXPECT_GT(gap, 0) << "the icon stands on the side the label is read from";
    EXPECT_LE(gap, 10) << "icon " << ink.iconLeft << "-" << ink.iconRight << ", label " << ink.textLeft << "-"
                       << ink.textRight;
  }
}

// The fixture installs the language as the root does and takes it all back.
TEST_F(RootLocaleTest, ScopedLanguageAppliesAndRestoresCatalogueTranslationAndDirection) {
  {
    ScopedAppLanguage language(&root, {"ar", {}, {}});
    EXPECT_EQ(language.texts().localeName(), QStringLiteral("ar"));
    EXPECT_EQ(AppLocalizations::of(button).localeName(), QStringLiteral("ar"));
    EXPECT_EQ(button->layoutDirection(), Qt::RightToLeft);
    // Qt's own texts are Arabic: its dialog buttons, for one.
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(AppLocalizations::of(button).localeName(), QStringLiteral("en"));
  EXPECT_EQ(button->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

}  // namespace
}  // namespace ostrel::ui
