#include "ui/foundation/assets.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace ostrel::ui {
namespace {

// Workers may resolve names too, so the folder is read under a lock.
QMutex folderLock;
QString folderSet;

// The prefix of the asset names the screens carry; the folder itself is the
// "assets" folder of the application.
const QString kNamePrefix = QStringLiteral("assets/");

}  // namespace

bool setAssetFolder(const QString& folder) {
  if (folder.isEmpty()) return false;  // would be the working directory
  const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
  QMutexLocker lock(&folderLock);
  if (folderSet.isEmpty()) folderSet = clean;
  return folderSet == clean;
}

QString assetFolder() {
  QMutexLocker lock(&folderLock);
  return folderSet;
}

QString assetPath(const QString& name) {
  const QString folder = assetFolder();
  if (folder.isEmpty() || name.isEmpty() || QDir::isAbsolutePath(name)) return {};
  QString inside = QDir::cleanPath(name);
  if (inside.startsWith(kNamePrefix)) inside = inside.mid(kNamePrefix.size());
  if (inside.isEmpty() || inside == "." || inside == ".." || inside.startsWith("../")) return {};
  return folder + '/' + inside;
}

}  // namespace ostrel::ui
