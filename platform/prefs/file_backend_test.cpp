/*
 * Tests the file backend on real files in temporary folders. One test checks which JSON entries
 * are offered and that changes keep the entries that are not offered. The other checks that a file
 * which is not a JSON object, including one nested very deeply, is moved aside, so the store
 * starts empty and writes a fresh file.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/prefs/backend.h"

namespace ostrel::platform::prefs {
namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void Put(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

TEST(FileBackendTest, OffersOnlyTheFourTypesAndKeepsTheRest) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/preferences.json";
  // f, o, mixed and huge are not offered: a fraction, an object, a list holding a number, and a
  // value above INT64_MAX.
  Put(path, R"({"s":"t","b":true,"i":-3,"l":["","x"],"f":1.5,"o":{},"mixed":["a",1],"huge":18446744073709551615})");
  auto backend = MakeFileBackend(path);
  auto values = backend->Open();
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (Values{{"s", QString("t")}, {"b", true}, {"i", qint64(-3)}, {"l", QStringList{"", "x"}}}));

  ASSERT_TRUE(backend->Write("s", qint64(7)));
  ASSERT_TRUE(backend->Remove("b"));
  // Removing an absent key is a success.
  ASSERT_TRUE(backend->Remove("never there"));
  auto reopened = MakeFileBackend(path)->Open();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->at("s"), Value(qint64(7)));
  EXPECT_FALSE(reopened->contains("b"));
  EXPECT_TRUE(Read(path).contains("\"f\": 1.5"));  // not offered, not lost
}

TEST(FileBackendTest, BrokenFileIsMovedAsideAndTheStoreStartsEmpty) {
  // 100000 levels of brackets, which must end in .bad like the other broken files.
  const QByteArray deep = "{\"deep\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}";
  const QByteArray broken[] = {"{\"half\": ", "[\"not an object\"]", deep};
  for (const QByteArray& text : broken) {
    SCOPED_TRACE(text.left(40).toStdString());
    QTemporaryDir dir;
    const QString path = dir.path() + "/ostrel/preferences.json";
    auto backend = MakeFileBackend(path);
    // The first Open creates the missing ostrel folder, so Put can write into it.
    ASSERT_TRUE(backend->Open());  // creates the folder
    Put(path, text);
    auto values = backend->Open();
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->empty());
    EXPECT_EQ(Read(path + ".bad"), text);
    // The original path stays empty until the next write.
    EXPECT_EQ(Read(path), "<none>");
    ASSERT_TRUE(backend->Write("s", QString("t")));
    // The fresh file holds only the new key, dumped with tab indentation.
    EXPECT_EQ(Read(path), "{\n\t\"s\": \"t\"\n}");
  }
}

}  // namespace
}  // namespace ostrel::platform::prefs
