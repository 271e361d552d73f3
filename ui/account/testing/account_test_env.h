// Test support for the account store: an in-memory preferences backend, the
// fake secure store, a recording engine seam, a fake machine identity and
// virtual time, installed for Account while the fixture runs.
#pragma once

#include <memory>

#include "platform/device/fake_device_source.h"
#include "platform/prefs/fake_backend.h"
#include "ui/account/account.h"
#include "ui/engine/testing/fake_vpn_engine_seam.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/fake_secure_storage.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui::testing {

// Over `Base`, a QtAppTest fixture (the loopback backend's, for tests that
// need the account and the backend at once).
template <class Base>
class AccountTestEnvOn : public Base {
 protected:
  // A digest that tests put in the revoked set (SHA-256 of kRevokedLink).
  static constexpr char kRevokedLink[] = "vless://revoked@192.0.2.1:443";

  void SetUp() override {
    Base::SetUp();
    VpnEngineSeam::install(engine);
    useBackend({});
  }
  void TearDown() override {
    Preferences::useBackend(nullptr);
    VpnEngineSeam::install(nullptr);
    Account::setUpForTests({});
    Base::TearDown();
  }

  // A fresh preferences backend holding `values`, used by the next start.
  void useBackend(platform::prefs::Values values) {
    prefsBackend = std::make_shared<platform::prefs::FakeBackend>(std::move(values));
    Preferences::useBackend(prefsBackend);
  }

  // Account::init over the current backends, as a process start does.
  void start() {
    Account::setUpForTests({.time = &time, .deviceSource = device, .revokedConfigDigests = revokedDigests});
    awaitTask(Account::init());
  }

  // What the preferences file holds once every change has been written.
  platform::prefs::Values storedPrefs() {
    auto open = Preferences::instance();
    std::shared_ptr<Preferences> prefs = awaitTask(std::move(open));
    awaitTask(prefs->flushed());
    return prefsBackend->Stored();
  }
  bool storedKey(const QString& key) { return storedPrefs().contains(key); }

  std::optional<QString> document() {
    auto it = storage.values.find(kSessionSecretsKey);
    if (it == storage.values.end()) return std::nullopt;
    return it->second;
  }
  void storeDocument(const SessionSecretSnapshot& snapshot) {
    storage.values[kSessionSecretsKey] = QString::fromStdString(snapshot.toJson().dump());
  }
  static QString documentOf(const SessionSecretSnapshot& snapshot) {
    return QString::fromStdString(snapshot.normalized().toJson().dump());
  }

  // Signs in as `accountId` with `token` and link "A".
  void signIn(const QString& accountId = "acc-1", const QString& token = "tok", const QString& link = "A") {
    awaitTask(Account::login(accountId, link, false, 3, "pro", "email", token));
  }

  qint64 nowSeconds() const { return time.nowMs() / 1000; }

  VirtualTime time;
  FakeSecureStorage storage;
  std::shared_ptr<platform::prefs::FakeBackend> prefsBackend;
  std::shared_ptr<FakeVpnEngineSeam> engine = std::make_shared<FakeVpnEngineSeam>();
  std::shared_ptr<platform::device::FakeDeviceSource> device = std::make_shared<platform::device::FakeDeviceSource>();
  QStringList revokedDigests;
};

class AccountTestEnv : public AccountTestEnvOn<QtAppTest> {};

}  // namespace ostrel::ui::testing
