/*
 * Decides whether the desktop has an application for a MIME type by reading the freedesktop.org
 * association files and checking that a named desktop entry exists. HasAssociatedApplication
 * gathers candidate ids from every mimeapps.list in the config and applications folders and from
 * every mimeinfo.cache in the applications folders. It then asks EntryExists about each id until
 * one matches. DesktopCanOpen applies this check only to mailto, which also needs xdg-open on the
 * path; every other scheme is answered true.
 */
#include "platform/plugins/url_launcher/scheme_handlers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ostrel::platform::plugins {
namespace {

// The desktop ids that `sections` of the key file at `path` give for `type`.
QStringList IdsIn(const QString& path, const QString& type, const QStringList& sections) {
  // A missing or unreadable file gives no ids instead of an error.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most kMaxAssociationFileBytes (1 << 20) are read, so a larger file is parsed only up to
  // that point.
  const QByteArray text = file.read(kMaxAssociationFileBytes);
  QStringList ids;
  bool inSection = false;
  for (const QByteArray& raw : text.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // A header line switches the current section: for "[Default Applications]", the text between
      // the brackets is compared with sections.
      inSection = sections.contains(line.mid(1, line.size() - 2));
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Skips lines outside the wanted sections, lines without "=", and lines for other types.
    if (!inSection || equals < 0 || line.left(equals).trimmed() != type) continue;
    // Example: "x-scheme-handler/mailto=a.desktop;b.desktop;" gives a.desktop and b.desktop; the
    // empty part after the last ";" is dropped.
    for (const QString& id : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) ids << id.trimmed();
  }
  return ids;
}

// A desktop id names a file in an applications folder; a "-" in it may stand
// for a subfolder.
bool EntryExists(const QString& id, const QStringList& applicationFolders) {
  // Ids containing ".." are refused before any path is built from them.
  if (id.isEmpty() || id.contains(QLatin1String(".."))) return false;
  for (const QString& folder : applicationFolders) {
    if (QFileInfo(QDir(folder).filePath(id)).isFile()) return true;
    // Example: "foo-bar.desktop" is also looked up as "foo/bar.desktop"; every "-" is replaced,
    // not just the first.
    if (QFileInfo(QDir(folder).filePath(QString(id).replace(QLatin1Char('-'), QLatin1Char('/')))).isFile()) return true;
  }
  return false;
}

}  // namespace

AssociationFolders AssociationFolders::Standard() {
  // Config folders come from the generic config location and application folders from the
  // applications location, each in the toolkit's order.
  return {QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation),
          QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)};
}

bool HasAssociatedApplication(const QString& type, const AssociationFolders& folders) {
  const QStringList listSections{QStringLiteral("Default Applications"), QStringLiteral("Added Associations")};
  QStringList ids;
  // Order does not change the answer: any listed id whose entry exists is enough.
  for (const QString& folder : folders.configFolders + folders.applicationFolders) {
    ids << IdsIn(QDir(folder).filePath(QStringLiteral("mimeapps.list")), type, listSections);
  }
  for (const QString& folder : folders.applicationFolders) {
    ids << IdsIn(QDir(folder).filePath(QStringLiteral("mimeinfo.cache")), type, {QStringLiteral("MIME Cache")});
  }
  for (const QString& id : ids) {
    if (EntryExists(id, folders.applicationFolders)) return true;
  }
  return false;
}

bool DesktopCanOpen(const QString& scheme) {
  // Schemes other than mailto are not checked here.
  if (scheme != QLatin1String("mailto")) return true;
  return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty() &&
         HasAssociatedApplication(QStringLiteral("x-scheme-handler/mailto"), AssociationFolders::Standard());
}

}  // namespace ostrel::platform::plugins
