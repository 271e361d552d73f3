// The per-user preferences store below the UI: typed values under text keys,
// kept by a backend. The UI's Preferences (ui/foundation/preferences.h) holds
// the in-memory copy and calls a backend from one worker at a time, in order.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <memory>
#include <variant>

#include "platform/user_files/user_files.h"

namespace ostrel::platform::prefs {

// Text, boolean, 64-bit integer or list of texts.
using Value = std::variant<QString, bool, qint64, QStringList>;
using Values = std::map<QString, Value>;

using Error = user_files::Error;
template <class T>
using Result = user_files::Result<T>;

class Backend {
 public:
  virtual ~Backend() = default;
  // Every stored value; called once, before any change.
  virtual Result<Values> Open() = 0;
  virtual Result<void> Write(const QString& key, const Value& value) = 0;
  virtual Result<void> Remove(const QString& key) = 0;
};

// "<the user's config folder>/ostrel/preferences.json".
QString DefaultPreferencesFile();

// One JSON object in `path`, rewritten atomically on each change. An entry of
// another type (a number with a fraction, an object) is kept as it is but not
// offered. A file that is not JSON is moved aside to "<path>.bad" on open, so
// that one broken write cannot keep the application from starting.
std::unique_ptr<Backend> MakeFileBackend(QString path);

}  // namespace ostrel::platform::prefs
