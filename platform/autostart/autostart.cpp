/*
 * Builds and reads an XDG autostart desktop entry for one program. desktopExecValue turns the
 * program and its arguments into an Exec value in two passes: shell-style quoting of each word,
 * then desktop-entry string escaping of the whole line. fileContent writes that value, and
 * isEnabled compares the file's raw Exec text with a fresh computation instead of unescaping it.
 * File access goes through user_files, and disable adds its own link check. FakeLauncher answers
 * the same three calls from memory.
 */
#include "platform/autostart/autostart.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace ostrel::platform::autostart {
namespace {

// Characters that force an argument into double quotes.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Inside double quotes these take a backslash.
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

// Always wraps the text in double quotes: a"b becomes "a\"b", and stringEscaped later doubles that
// backslash.
QString quoted(const QString& argument) {
  QString out = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (kEscapedInQuotes.contains(c)) out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('"');
}

// An empty argument needs quotes, else it would vanish from the command line; it comes out as "".
bool needsQuotes(const QString& argument) {
  if (argument.isEmpty()) return true;
  for (const QChar c : argument) {
    if (kReserved.contains(c) || c.category() == QChar::Other_Control) return true;
  }
  return false;
}

// The desktop-entry string escapes, applied to the whole value.
QString stringEscaped(const QString& value) {
  // Runs last, over the already quoted line, so each backslash that quoted() added is doubled too:
  // \" becomes \\".
  QString out;
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\': out += QStringLiteral("\\\\"); break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      case '%': out += QStringLiteral("%%"); break;  // no field code from the path
      default: out += c;
    }
  }
  return out;
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to the home folder's .config.
QString defaultConfigFolder() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (QDir::isAbsolutePath(xdg)) return xdg;  // a relative value is invalid and ignored
  return QDir::homePath() + QStringLiteral("/.config");
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> mainGroup(const QByteArray& file) {
  // Only the first occurrence of a key counts; later repeats are ignored. Values stay escaped as
  // written, so callers must compare them with escaped text.
  QMap<QString, QString> keys;
  bool inMain = false;
  for (const QByteArray& raw : file.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Each group header switches the state: a later [Desktop Entry] header reopens the group,
      // and any other header closes it.
      inMain = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq <= 0 skips lines with no '=' as well as lines that start with one.
    if (!inMain || eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    if (!keys.contains(key)) keys.insert(key, line.mid(eq + 1).trimmed());
  }
  return keys;
}

bool isLink(const QString& path) {
  struct stat st {};
  // lstat examines the link itself, so a link's target is never followed.
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

Error linkRefused(const QString& path) {
  return Error{QStringLiteral("link_refused"), QStringLiteral("%1 is a link").arg(path)};
}

}  // namespace

QString desktopExecValue(const QString& program, const QStringList& arguments) {
  QString command = quoted(program);
  for (const QString& argument : arguments) {
    command += QLatin1Char(' ');
    command += needsQuotes(argument) ? quoted(argument) : argument;
  }
  return stringEscaped(command);
}

XdgAutostartLauncher::XdgAutostartLauncher(LaunchEntry entry, QString fileName, QString configFolder)
    : _entry(std::move(entry)) {
  // An empty folder means the default, so the entry lands at
  // <folder>/autostart/<fileName>.desktop.
  if (configFolder.isEmpty()) configFolder = defaultConfigFolder();
  _file = QDir(configFolder).filePath(QStringLiteral("autostart/") + fileName + QStringLiteral(".desktop"));
}

QByteArray XdgAutostartLauncher::fileContent() const {
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
  text += QStringLiteral("Name=") + stringEscaped(_entry.name) + QLatin1Char('\n');
  text += QStringLiteral("Exec=") + desktopExecValue(_entry.programPath, _entry.arguments) + QLatin1Char('\n');
  return text.toUtf8();
}

// An absent file reads as off, not as an error. An absent Hidden or X-GNOME key yields "" and so
// does not switch the entry off.
Result<bool> XdgAutostartLauncher::isEnabled() {
  auto file = user_files::ReadFile(_file);
  if (!file) return std::unexpected(file.error());
  if (!file->has_value()) return false;
  const QMap<QString, QString> keys = mainGroup(**file);
  // An entry present for another program, or with other arguments, reads as off.
  if (keys.value(QStringLiteral("Exec")) != desktopExecValue(_entry.programPath, _entry.arguments)) return false;
  if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true")) return false;
  return keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
}

Result<void> XdgAutostartLauncher::enable() {
  // The autostart folder is made with 0700 before the entry is written atomically with 0644; if
  // the folder fails, that error is returned and nothing is written.
  auto folder = user_files::MakeFolder(QFileInfo(_file).absolutePath(), 0700);
  if (!folder) return folder;
  return user_files::WriteFileAtomically(_file, fileContent(), 0644);
}

Result<void> XdgAutostartLauncher::disable() {
  // Checked here before RemoveFile, so a link placed at the entry's path is left in place.
  if (isLink(_file)) return std::unexpected(linkRefused(_file));
  return user_files::RemoveFile(_file);
}

Result<bool> FakeLauncher::isEnabled() {
  if (failRead) return std::unexpected(Error{QStringLiteral("io_error"), QStringLiteral("read failed")});
  return enabled;
}

Result<void> FakeLauncher::enable() {
  // failWrite returns before writes or enabled change, so a failed call leaves the fake as it was.
  if (failWrite) return std::unexpected(Error{QStringLiteral("io_error"), QStringLiteral("write failed")});
  ++writes;
  enabled = true;
  return {};
}

Result<void> FakeLauncher::disable() {
  if (failWrite) return std::unexpected(Error{QStringLiteral("io_error"), QStringLiteral("delete failed")});
  ++writes;
  enabled = false;
  return {};
}

}  // namespace ostrel::platform::autostart
