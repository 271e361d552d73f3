/*
 * Drives the secure-storage plug-in through its channel, backed by a real store in a temporary
 * home. SetUp points XDG_DATA_HOME at that folder before registering, so the plug-in's store lands
 * in home/ostrel, the same folder the paths helper uses to name the data and key files. One test
 * covers round trips, null for absent keys, repeated deletes, argument errors and the absence of
 * plain text. The other damages the files one case at a time and expects both read and write to
 * fail with the matching code.
 */
#include "platform/plugins/secure_storage/secure_storage_plugin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/plugins/secure_storage/encrypted_file_store.h"
#include "platform/window/test_application.h"

namespace ostrel::platform::plugins {
namespace {

// Used as an entry key and also searched for in the raw data file, so key names must not be stored
// in the clear either.
constexpr char kKey[] = "ostrel.session.secrets.v1";

int EmptyEntry(OstrelAppHost*) { return 0; }

// Leaves "value" out entirely when none is given; that is how a write without a value is built.
QVariantMap Args(const QString& key, std::optional<QString> value = std::nullopt) {
  QVariantMap map{{"key", key}};
  if (value) map.insert("value", *value);
  return map;
}

// Returns empty bytes when the file cannot be opened, so a missing file reads as empty instead of
// failing the test.
QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE here returns only from Put, so a failed open skips the write but the calling test
// goes on.
void Put(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

class SecureStoragePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::TestApplication();
    // Each test runs in a process of its own: the variable does not leak.
    setenv("XDG_DATA_HOME", QFile::encodeName(home.path()).constData(), 1);
    // The store's location comes from the XDG_DATA_HOME set above, not from the project folder
    // given here.
    controller = std::make_unique<engine::ViewController>(
        10, 10, engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
    engine::PluginRegistrar* registrar = controller->engine()->GetRegistrarForPlugin(kSecureStoragePluginName);
    RegisterSecureStoragePlugin(registrar);
    channel = &registrar->Channel();
  }

  engine::PluginResult Call(const QString& method, const QVariant& arguments) {
    return channel->Invoke(method, arguments);
  }
  void ExpectError(const engine::PluginResult& result, const QString& code) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorCode.toStdString(), code.toStdString()) << result.errorMessage.toStdString();
  }

  // home is declared before folder and paths, so its path exists when they are initialized; paths
  // only names the files and never reads or writes entries.
  QTemporaryDir home;
  QString folder = home.path() + "/ostrel";
  EncryptedFileStore paths{folder};
  std::unique_ptr<engine::ViewController> controller;
  engine::PluginChannel* channel = nullptr;
};

TEST_F(SecureStoragePluginTest, WriteReadDeleteKeepsNoPlainText) {
  EXPECT_TRUE(Call("read", Args(kKey)).value.isNull());
  ASSERT_TRUE(Call("write", Args(kKey, "{\"token\":\"tok-123\"}")).ok);
  // An empty value is allowed and must read back as an empty string, not as null.
  ASSERT_TRUE(Call("write", Args("other", "")).ok);
  EXPECT_EQ(Call("read", Args(kKey)).value.toString(), "{\"token\":\"tok-123\"}");
  EXPECT_EQ(Call("read", Args("other")).value, QVariant(QString("")));

  // Checked on the raw bytes: neither the value nor the key name may appear in the data file.
  EXPECT_FALSE(Read(paths.DataPath()).contains("tok-123"));
  EXPECT_FALSE(Read(paths.DataPath()).contains(kKey));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(paths.KeyPath()).constData(), &st), 0);
  // Only the permission bits are compared; the mask drops the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(Call("delete", Args(kKey)).ok);
  // A second delete of the same, now absent, key must also succeed.
  ASSERT_TRUE(Call("delete", Args(kKey)).ok);
  EXPECT_TRUE(Call("read", Args(kKey)).value.isNull());
  // Deleting one key leaves the other entries intact.
  EXPECT_EQ(Call("read", Args("other")).value.toString(), "");

  ExpectError(Call("read", QVariantMap{}), "bad_arguments");
  ExpectError(Call("write", Args(kKey)), "bad_arguments");
}

TEST_F(SecureStoragePluginTest, UnsafeOrDamagedFilesAreRefused) {
  ASSERT_TRUE(Call("write", Args(kKey, "secret")).ok);
  const QByteArray good = Read(paths.DataPath());
  struct Case {
    const char* name;
    std::function<void()> damage;
    QString code;
  };
  // Each case damages one file of a good pair and names the error code that both a read and a
  // write must then give.
  const Case cases[] = {
      {"flipped byte",
       [&] {
         QByteArray bad = good;
         // Flipping one bit in the middle keeps the size but must fail authentication; for a
         // 60-byte file that is byte 30.
         bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x01);
         Put(paths.DataPath(), bad);
       },
       "corrupt"},
      {"truncated", [&] { Put(paths.DataPath(), good.left(10)); }, "corrupt"},
      {"readable by others", [&] { ::chmod(QFile::encodeName(paths.DataPath()).constData(), 0644); },
       "insecure_file"},
      {"key readable by others", [&] { ::chmod(QFile::encodeName(paths.KeyPath()).constData(), 0640); },
       "insecure_file"},
      {"data file is a link",
       [&] {
         // The real file stays readable, so only the link itself can cause the refusal.
         QFile::rename(paths.DataPath(), folder + "/real.dat");
         QFile::link(folder + "/real.dat", paths.DataPath());
       },
       "link_refused"},
      {"key file missing", [&] { QFile::remove(paths.KeyPath()); }, "corrupt"},
  };
  // The key bytes are saved before any case runs, since one case removes the key file.
  const QByteArray key = Read(paths.KeyPath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    ExpectError(Call("read", Args(kKey)), c.code);
    ExpectError(Call("write", Args(kKey, "new")), c.code);  // never replaces what it cannot read
    // Restore the good pair for the next case.
    QFile::remove(paths.DataPath());
    QFile::remove(paths.KeyPath());
    // The files are removed first because of the link case: Put on the link would write through it
    // into real.dat and leave the link in place.
    Put(paths.DataPath(), good);
    Put(paths.KeyPath(), key);
    ::chmod(QFile::encodeName(paths.DataPath()).constData(), 0600);
    ::chmod(QFile::encodeName(paths.KeyPath()).constData(), 0600);
    // Proves the restore worked, so the next case starts from a readable pair.
    EXPECT_EQ(Call("read", Args(kKey)).value.toString(), "secret");
  }
}

}  // namespace
}  // namespace ostrel::platform::plugins
