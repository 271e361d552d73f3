/*
 * Checks SecureStore twice. The first run is against FakeSecureStorage in each of its modes. The
 * second is against the real secure_storage plug-in running in an engine, with its data kept under
 * a temporary directory. Failures are compared as codes through platformFailureCode, which yields
 * none when the call succeeds.
 */
#include "ui/foundation/secure_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/engine/engine.h"
#include "platform/plugins/secure_storage/secure_storage_plugin.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/fake_secure_storage.h"
#include "ui/foundation/testing/platform_failure.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;
using testing::FakeSecureStorage;
using Mode = FakeSecureStorage::Mode;

constexpr char kKey[] = "ostrel.session.secrets.v1";

using testing::platformFailureCode;

class SecureStoreTest : public testing::QtAppTest {};

TEST_F(SecureStoreTest, FakeBehavesAsEachModeSays) {
  // Each case gives the failure code expected from write, read and delete (none for success), and
  // what read returns after "new" is written over "old".
  struct Case {
    Mode mode;
    std::optional<QString> writeFails, readFails, deleteFails;
    std::optional<QString> afterWrite;  // read back after writing "new" over "old"
  };
  const Case cases[] = {
      {Mode::kOk, {}, {}, {}, "new"},
      {Mode::kFailWrite, "write_failed", {}, {}, "old"},
      {Mode::kDropWrites, {}, {}, {}, "old"},
      {Mode::kFailRead, {}, "read_failed", {}, {}},
      {Mode::kFailDelete, {}, {}, "delete_failed", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    FakeSecureStorage storage;
    storage.values[kKey] = "old";
    storage.setMode(c.mode);
    EXPECT_EQ(platformFailureCode([&] { awaitTask(SecureStore::write(kKey, "new")); }), c.writeFails);
    // When read fails there is no value to compare, so only its code is checked.
    if (c.readFails) {
      EXPECT_EQ(platformFailureCode([&] { awaitTask(SecureStore::read(kKey)); }), c.readFails);
    } else {
      EXPECT_EQ(awaitTask(SecureStore::read(kKey)), c.afterWrite);
    }
    EXPECT_EQ(platformFailureCode([&] { awaitTask(SecureStore::remove(kKey)); }), c.deleteFails);
    // The key survives only in the mode where delete failed.
    EXPECT_EQ(storage.values.contains(kKey), c.deleteFails.has_value());
  }
  EXPECT_THROW(awaitTask(SecureStore::read(kKey)), MissingPluginException);  // no plug-in installed
}

// The engine's entry point does nothing; the test needs only its plug-in registry.
int EmptyEntry(OstrelAppHost*) { return 0; }

platform::engine::PluginChannel* FindInEngine(void* engine, const char* name) {
  return static_cast<platform::engine::Engine*>(engine)->FindPluginChannel(name);
}

TEST_F(SecureStoreTest, ReadsWhatTheRealPluginWrote) {
  QTemporaryDir home;
  // Points XDG_DATA_HOME at the temporary directory, so the real plug-in's files are kept out of
  // the user's own data.
  setenv("XDG_DATA_HOME", QFile::encodeName(home.path()).constData(), 1);
  platform::engine::ViewController controller(
      10, 10,
      platform::engine::Engine::StartWithEntrypoint(platform::engine::Project::InFolder("data"), EmptyEntry));
  auto* registrar = controller.engine()->GetRegistrarForPlugin(platform::plugins::kSecureStoragePluginName);
  platform::plugins::RegisterSecureStoragePlugin(registrar);
  // Routes plug-in calls to this engine's channels through FindInEngine until the host is reset at
  // the end.
  installPluginHost(&FindInEngine, controller.engine());

  // Writing straight through the channel and reading through SecureStore, then the reverse, shows
  // both sides agree on method names and argument keys.
  ASSERT_TRUE(registrar->Channel().Invoke("write", QVariantMap{{"key", kKey}, {"value", "doc"}}).ok);
  EXPECT_EQ(awaitTask(SecureStore::read(kKey)), "doc");
  awaitTask(SecureStore::write(kKey, "doc 2"));
  EXPECT_EQ(registrar->Channel().Invoke("read", QVariantMap{{"key", kKey}}).value.toString(), "doc 2");
  awaitTask(SecureStore::remove(kKey));
  EXPECT_EQ(awaitTask(SecureStore::read(kKey)), std::nullopt);
  // The real plug-in refuses an empty key with bad_arguments, and that code reaches the caller.
  EXPECT_EQ(platformFailureCode([&] { awaitTask(SecureStore::write("", "x")); }), "bad_arguments");
  installPluginHost(nullptr, nullptr);
}

}  // namespace
}  // namespace ostrel::ui
