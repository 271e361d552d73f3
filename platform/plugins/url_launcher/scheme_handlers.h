#pragma once

// Whether the desktop has a program for an address before one is asked to
// open it: the toolkit, finding none, prints the whole address to the
// console, and an address may carry a whole message (a support mail with the
// account's id and e-mail address).

#include <QString>
#include <QStringList>

namespace ostrel::platform::plugins {

inline constexpr qint64 kMaxAssociationFileBytes = 1 << 20;

// The folders of the freedesktop.org associations, most important first.
struct AssociationFolders {
  QStringList configFolders;        // where mimeapps.list lies (~/.config, /etc/xdg)
  QStringList applicationFolders;   // where desktop entries, mimeapps.list and mimeinfo.cache lie

  // The user's, from the toolkit's standard locations.
  static AssociationFolders Standard();
};

// True when an application is associated with the type (for example
// "x-scheme-handler/mailto") in mimeapps.list ("Default Applications",
// "Added Associations") or an applications folder's mimeinfo.cache, and its
// desktop entry exists.
bool HasAssociatedApplication(const QString& type, const AssociationFolders& folders);

// True when this desktop can open addresses of `scheme` (lower case) with a
// program of the user: mail needs a launcher and an associated application;
// other schemes are the toolkit's to find.
bool DesktopCanOpen(const QString& scheme);

}  // namespace ostrel::platform::plugins
