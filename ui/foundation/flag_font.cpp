#include "ui/foundation/flag_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <QThreadPool>

#include "ui/foundation/pool_task.h"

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

void fillFontDatabaseAside() {
  (void)runOnPool(*QThreadPool::globalInstance(), [] { (void)QFontDatabase::hasFamily(kColourEmojiFamily); });
}

QFont withFlagFont(const QFont& base) {
  QFont font = base;
  QStringList families = base.families();
  if (families.isEmpty()) families << base.family();
  families.removeAll(QString::fromLatin1(kFlagFontFamily));
  // A family list is matched name by name: an alias such as "Sans Serif" that
  // names no installed family is passed over, and the emoji font after it
  // would then draw every glyph it has (its spaces and digits are far wider).
  // So the text font goes first under the name it resolves to.
  QFont text = base;
  text.setFamilies(families);
  QString resolved = QFontInfo(text).family();
  if (resolved.compare(kColourEmojiFamily, Qt::CaseInsensitive) == 0)
    resolved = QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
  families.removeAll(resolved);
  families.prepend(resolved);
  families << QString::fromLatin1(kFlagFontFamily);
  font.setFamilies(families);
  return font;
}

}  // namespace ostrel::ui
