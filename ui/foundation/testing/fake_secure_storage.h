// Test support: an in-memory "secure_storage" plug-in channel, installed for
// the UI's SecureStore while the object lives.
//
//   testing::FakeSecureStorage storage;                 // mode kOk
//   storage.setMode(FakeSecureStorage::Mode::kDropWrites);
#pragma once

#include <QString>
#include <QVariantMap>
#include <map>

#include "platform/engine/plugin_channel.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/secure_store.h"

namespace ostrel::ui::testing {

class FakeSecureStorage {
 public:
  enum class Mode {
    kOk,
    kFailWrite,   // write fails with "write_failed"
    kDropWrites,  // write answers success and keeps nothing
    kFailRead,    // read fails with "read_failed"
    kFailDelete,  // delete fails with "delete_failed"
  };

  FakeSecureStorage() {
    using platform::engine::PluginResult;
    _channel.SetMethod("read", [this](const QVariant& arguments) {
      ++reads;
      if (_mode == Mode::kFailRead) return PluginResult::Error("read_failed", "injected read failure");
      auto it = values.find(arguments.toMap().value("key").toString());
      return PluginResult::Value(it == values.end() ? QVariant() : QVariant(it->second));
    });
    _channel.SetMethod("write", [this](const QVariant& arguments) {
      ++writes;
      if (_mode == Mode::kFailWrite) return PluginResult::Error("write_failed", "injected write failure");
      const QVariantMap map = arguments.toMap();
      if (_mode != Mode::kDropWrites) values[map.value("key").toString()] = map.value("value").toString();
      return PluginResult::Value();
    });
    _channel.SetMethod("delete", [this](const QVariant& arguments) {
      ++deletes;
      if (_mode == Mode::kFailDelete) return PluginResult::Error("delete_failed", "injected delete failure");
      values.erase(arguments.toMap().value("key").toString());
      return PluginResult::Value();
    });
    installPluginChannel(kSecureStoragePlugin, &_channel);
  }
  ~FakeSecureStorage() { installPluginChannel(kSecureStoragePlugin, nullptr); }
  FakeSecureStorage(const FakeSecureStorage&) = delete;
  FakeSecureStorage& operator=(const FakeSecureStorage&) = delete;

  void setMode(Mode mode) { _mode = mode; }

  // What the store holds; tests may preset or inspect it.
  std::map<QString, QString> values;
  int reads = 0, writes = 0, deletes = 0;

 private:
  Mode _mode = Mode::kOk;
  platform::engine::PluginChannel _channel;
};

}  // namespace ostrel::ui::testing
