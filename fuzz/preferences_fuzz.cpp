// The preferences file as the UI's store opens it at every start, whoever
// wrote it: it opens, or is moved aside to ".bad" and the store starts empty;
// the values offered survive a write and a reopening; the rewritten file stays
// within a fixed multiple of what was read (indentation grows with depth).
#include <QFile>
#include <string>

#include "common/ordered_json.h"
#include "fuzz/check.h"
#include "platform/prefs/backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel::platform::prefs;
  const QString path = QString::fromStdString(ostrel::fuzz::ScratchDir()) + "/preferences.json";
  QFile::remove(path + ".bad");
  {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
  }
  auto backend = MakeFileBackend(path);
  auto values = backend->Open();
  FUZZ_CHECK(values.has_value());
  const bool movedAside = QFile::exists(path + ".bad");
  FUZZ_CHECK(movedAside != QFile::exists(path));
  if (movedAside) FUZZ_CHECK(values->empty());

  const QString key = QStringLiteral("fuzz.written");
  FUZZ_CHECK(backend->Write(key, QStringLiteral("v")).has_value());
  QFile written(path);
  FUZZ_CHECK(written.open(QIODevice::ReadOnly));
  const qint64 bound = qint64(ostrel::json::kOrderedMaxDepth + 2) * qint64(size) * 6 + 64;
  FUZZ_CHECK(written.size() <= bound);

  auto reopened = MakeFileBackend(path)->Open();
  FUZZ_CHECK(reopened.has_value());
  Values expected = *values;
  expected[key] = QStringLiteral("v");
  FUZZ_CHECK(*reopened == expected);
  FUZZ_CHECK(!QFile::exists(path + ".bad") || movedAside);
  return 0;
}
