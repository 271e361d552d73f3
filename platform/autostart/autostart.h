// Launch at log-on: one entry that starts a program with its arguments when
// the user logs on. The real form is an XDG autostart desktop entry,
// "<config folder>/autostart/<file name>.desktop"; the fake keeps the entry in
// memory.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/user_files/user_files.h"

namespace ostrel::platform::autostart {

using user_files::Error;
template <class T>
using Result = user_files::Result<T>;

// What the entry starts: `name` is shown in the desktop's start-up list.
struct LaunchEntry {
  QString name;
  QString programPath;
  QStringList arguments;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Whether the entry starts exactly this program with these arguments and
  // the user has not switched it off.
  virtual Result<bool> isEnabled() = 0;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
};

// The Exec value of a desktop entry that runs `program` with `arguments`: the
// program always quoted, each argument quoted when it holds a reserved
// character, then escaped as a desktop-entry string ("%" doubled, "\\"
// doubled, control characters as escapes). Nothing in the path can add an
// argument or a field code.
QString desktopExecValue(const QString& program, const QStringList& arguments);

// The autostart entry in `configFolder` (by default $XDG_CONFIG_HOME, else
// ~/.config), file "autostart/<fileName>.desktop". The entry is on when its
// Exec is exactly the expected one and neither "Hidden=true" nor
// "X-GNOME-Autostart-enabled=false" switches it off. A file that is a link is
// refused by every operation.
class XdgAutostartLauncher final : public Launcher {
 public:
  XdgAutostartLauncher(LaunchEntry entry, QString fileName, QString configFolder = {});

  Result<bool> isEnabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  QString filePath() const { return _file; }
  // The whole file that enable() writes.
  QByteArray fileContent() const;

 private:
  LaunchEntry _entry;
  QString _file;
};

// In memory, with failures that tests can switch on.
class FakeLauncher final : public Launcher {
 public:
  Result<bool> isEnabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  bool enabled = false;
  bool failRead = false;
  bool failWrite = false;
  int writes = 0;  // enable() and disable() calls that reached the entry
};

}  // namespace ostrel::platform::autostart
