#include "ui/foundation/flag_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace ostrel::ui {
namespace {

// Debian's colour emoji font (fonts-noto-color-emoji) carries every flag.
const QString kColourEmojiFamily = QStringLiteral("Noto Color Emoji");

}  // namespace

bool registerFlagFont() {
  // Adding a substitution that is already there changes nothing.
  QFont::insertSubstitution(QString::fromLatin1(kFlagFontFamily), kColourEmojiFamily);
  return QFontDatabase::hasFamily(kColourEmojiFamily);
}

QFont withFlagFont(const QFont& base) {
  QFont font = base;
  QStringList families = base.families();
  if (families.isEmpty()) families << base.family();
  families.removeAll(QString::fromLatin1(kFlagFontFamily));
  families << QString::fromLatin1(kFlagFontFamily);
  font.setFamilies(families);
  return font;
}

}  // namespace ostrel::ui
