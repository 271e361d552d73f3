/*
 * Tests `Settings` against a `FakeBackend` installed through `Preferences::useBackend`. Each test
 * calls `initWith` to load from a fresh backend, awaits setters, and then checks both the
 * published observable and the raw stored `Value` by key name. `TearDown` resets the static
 * settings and clears the backend so no state leaks between tests; a test that loads a second time
 * calls `_resetForTests` first. The tests cover code normalisation and recents, which setters
 * swallow store failures, values before `init`, load order, domain normalisation, package
 * sanitising and the uniqueness of key names.
 */
#include "ui/settings/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/preference_keys.h"
#include "ui/foundation/preferences.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using platform::prefs::FakeBackend;
using platform::prefs::Value;
using platform::prefs::Values;
using testing::awaitTask;

class UiSettingsTest : public testing::QtAppTest {
 protected:
  void TearDown() override {
    // The settings are static, so without this reset the next test would start with this test's
    // handle and values.
    Settings::_resetForTests();
    Preferences::useBackend(nullptr);
  }

  // Settings loaded from a store holding `stored`.
  void initWith(Values stored = {}) {
    backend = std::make_shared<FakeBackend>(std::move(stored));
    Preferences::useBackend(backend);
    awaitTask(Settings::init());
  }

  std::optional<Value> stored(const char* key) const {
    // This reads a snapshot of the backend's stored map. An absent key gives nullopt, which lets a
    // test check a removal.
    const Values values = backend->Stored();
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }

  std::shared_ptr<FakeBackend> backend;
};

TEST_F(UiSettingsTest, ExitCountryIsNormalisedPublishedStoredAndRemembered) {
  initWith();
  // " de " is trimmed and upper-cased to "DE".
  awaitTask(Settings::setExitCountry(" de "));
  EXPECT_EQ(Settings::exitCountry.value(), "DE");
  EXPECT_EQ(stored("exitCountry"), Value(QString("DE")));
  EXPECT_EQ(stored("exitCountryRecents"), Value(QStringList{"DE"}));

  // "deu" normalises to empty, so the key is removed while the recents keep DE.
  awaitTask(Settings::setExitCountry("deu"));
  EXPECT_EQ(Settings::exitCountry.value(), "");
  EXPECT_EQ(stored("exitCountry"), std::nullopt);
  EXPECT_EQ(stored("exitCountryRecents"), Value(QStringList{"DE"}));
  EXPECT_EQ(Settings::exitCountryRecents(), QStringList{"DE"});

  struct Case {
    const char* pushed;
    QStringList want;
  };
  // Both cases start from stored {FR, DE}. Pushing DE moves it to the front, {DE, FR}; pushing NL
  // gives {NL, FR}, so DE drops out and two entries remain.
  for (const Case& c : {Case{"DE", {"DE", "FR"}}, Case{"NL", {"NL", "FR"}}}) {
    Settings::_resetForTests();
    initWith({{"exitCountryRecents", QStringList{"FR", "DE"}}});
    awaitTask(Settings::setExitCountry(c.pushed));
    EXPECT_EQ(stored("exitCountryRecents"), Value(c.want)) << c.pushed;
  }
}

TEST_F(UiSettingsTest, OnlyThreeSettersSwallowAFailingStore) {
  initWith({{"exitCountry", QString("fr")}});
  // A stored lower-case code loads upper-cased, through the same rule the setter uses.
  EXPECT_EQ(Settings::exitCountry.value(), "FR");  // loaded through the code rule
  // From here on, every write and every removal fails.
  backend->FailWrite("disk_full");
  backend->FailRemove("disk_full");

  awaitTask(Settings::setExitCountry("nl"));
  EXPECT_EQ(Settings::exitCountry.value(), "NL");
  // The empty code takes the removal path, so the failing remove is exercised too.
  awaitTask(Settings::setExitCountry(""));
  awaitTask(Settings::setLocationPickerAllowed(false));
  EXPECT_FALSE(Settings::locationPickerAllowed.value());
  awaitTask(Settings::setServerSwitchCoachSeen());

  // The setters that do not use `writeQuietly` rethrow, but only after they have published.
  EXPECT_THROW(awaitTask(Settings::setBlockTrackers(false)), PlatformException);
  EXPECT_FALSE(Settings::blockTrackers.value());  // published all the same
  EXPECT_THROW(awaitTask(Settings::addSplitDomain("example.com")), PlatformException);
  // The domain was announced before the failed write, so the list shows it even though the store
  // does not hold it.
  EXPECT_EQ(Settings::splitDomains.value(), QStringList{"example.com"});
  EXPECT_THROW(awaitTask(Settings::setVpnConnectedAt(5)), PlatformException);
}

TEST_F(UiSettingsTest, BeforeInitValuesHaveTheirDefaultsAndTheStoreIsNotReady) {
  EXPECT_TRUE(Settings::blockTrackers.value());
  EXPECT_TRUE(Settings::splitLocalDirect.value());
  EXPECT_TRUE(Settings::locationPickerAllowed.value());
  EXPECT_FALSE(Settings::uiV3Override.value());
  EXPECT_EQ(Settings::exitCountry.value(), "");
  EXPECT_TRUE(Settings::serverSwitchCoachSeen());  // unreadable: keep the coach mark hidden
  EXPECT_FALSE(Settings::appPresetPrompted());
  EXPECT_EQ(Settings::vpnConnectedAt(), 0);
  EXPECT_EQ(Settings::exitCountryRecents(), QStringList{});
  awaitTask(Settings::setLocationPickerAllowed(true));  // ignored while not ready
  // Before `init`, a setter that is not quiet throws from `store()`.
  EXPECT_THROW(awaitTask(Settings::setBlockTrackers(true)), PlatformException);

  auto failing = std::make_shared<FakeBackend>();
  failing->FailOpen("unreadable");
  Preferences::useBackend(failing);
  // A failure to open propagates out of `init`.
  EXPECT_THROW(awaitTask(Settings::init()), PlatformException);
}

TEST_F(UiSettingsTest, InitLoadsEveryValueInItsOrder) {
  QStringList order;
  QObject context;
  // Records the label of each value whose changed signal fires, in firing order.
  const auto follow = [&](Observable& value, const char* label) {
    QObject::connect(&value, &Observable::changed, &context, [&order, label] { order << label; });
  };
  follow(Settings::uiV3Override, "uiV3Override");
  follow(Settings::onbToonOverride, "onbToonOverride");
  follow(Settings::locationPickerAllowed, "locationPickerAllowed");
  follow(Settings::exitCountry, "exitCountry");
  follow(Settings::blockTrackers, "blockTrackers");
  follow(Settings::blockedBytes, "blockedBytes");
  follow(Settings::splitLocalDirect, "splitLocalDirect");
  follow(Settings::splitDomains, "splitDomains");
  follow(Settings::splitApps, "splitApps");
  follow(Settings::appPresetEnabled, "appPresetEnabled");
  follow(Settings::appPresetRemoved, "appPresetRemoved");

  initWith({{"uiV3Override", true},
            {"onbToonOverride", true},
            {"locationPickerAllowed", false},
            {"exitCountry", QString(" de")},
            {"blockTrackers", false},
            {"blockedBytesLifetime", qint64(1) << 40},
            {"splitLocalDirect", false},
            {"splitDomains", QStringList{"B.com", "a.com"}},
            {"splitApps", QStringList{" com.example.app ", "com.example.app", "noDot", ""}},
            {"appPresetEnabled", QString("yes")},  // another type reads as absent
            {"appPresetRemoved", QStringList{"z.b", "app.ostrel.client", "a.b", "a.b."}}});
  // `appPresetEnabled` is absent from the expected order: its stored string reads as absent and
  // leaves it false.
  EXPECT_EQ(order, (QStringList{"uiV3Override", "onbToonOverride", "locationPickerAllowed", "exitCountry",
                                "blockTrackers", "blockedBytes", "splitLocalDirect", "splitDomains", "splitApps",
                                "appPresetRemoved"}));
  EXPECT_EQ(Settings::exitCountry.value(), "DE");
  EXPECT_EQ(Settings::blockedBytes.value(), qint64(1) << 40);
  EXPECT_EQ(Settings::splitDomains.value(), (QStringList{"B.com", "a.com"}));  // as stored
  // The trimmed duplicate collapses into one entry, and "noDot" and "" are dropped.
  EXPECT_EQ(Settings::splitApps.value(), QStringList{"com.example.app"});
  EXPECT_FALSE(Settings::appPresetEnabled.value());
  // "app.ostrel.client" matches the pattern, so only the own-package rule drops it. "a.b." fails
  // the pattern, and the rest is sorted.
  EXPECT_EQ(Settings::appPresetRemoved.value(), (QStringList{"a.b", "z.b"}));
}

TEST_F(UiSettingsTest, SplitDomainsAreNormalisedAndEveryNewListIsAnnounced) {
  const std::pair<QString, QString> normalized[] = {
      {"HTTPS://Sub.Example.COM:8443/p?q", "sub.example.com"},
      {"  http://a-b.example.org/x ", "a-b.example.org"},
      {"example.com?x=1", "example.com"},
      {"host:80", "host"},
      {"a_b.com", ""},
      {"x!.com", ""},
      {"ftp://x.com", "ftp"},  // cut at "/", then at ":",
      {"https://", ""},
      {"", ""},
      {"bücher.de", ""},
  };
  // `_normalizeDomain` is static and needs no store, so these checks run before `initWith`.
  for (const auto& [text, want] : normalized) EXPECT_EQ(Settings::_normalizeDomain(text), want) << text.toStdString();

  initWith();
  int notices = 0;
  QObject context;
  Settings::splitDomains.listen(&context, [&](const QStringList&) { ++notices; });
  awaitTask(Settings::addSplitDomain("HTTPS://Sub.Example.COM:8443/p?q"));
  awaitTask(Settings::addSplitDomain("sub.example.com"));  // already listed
  awaitTask(Settings::addSplitDomain("a_b.com"));
  awaitTask(Settings::addSplitDomain("x!.com"));
  EXPECT_EQ(stored("splitDomains"), Value(QStringList{"sub.example.com"}));
  // Only the first add announces: the second is already listed, and the last two normalise to
  // empty.
  EXPECT_EQ(notices, 1);

  Settings::_resetForTests();
  initWith({});
  // Removing an absent domain still writes the list.
  awaitTask(Settings::removeSplitDomain("nothere"));
  EXPECT_EQ(stored("splitDomains"), Value(QStringList{}));  // written all the same
}

TEST_F(UiSettingsTest, CountersFlagsAndThePreset) {
  initWith({{"blockedBytesLifetime", qint64(10)}});
  // A zero or negative count leaves both the value and the store unchanged.
  awaitTask(Settings::addBlockedBytes(0));
  awaitTask(Settings::addBlockedBytes(-5));
  EXPECT_EQ(Settings::blockedBytes.value(), 10);
  awaitTask(Settings::addBlockedBytes(32));
  EXPECT_EQ(Settings::blockedBytes.value(), 42);
  EXPECT_EQ(stored("blockedBytesLifetime"), Value(qint64(42)));

  // Once loaded, an absent flag reads false, unlike the true fallback before `init`.
  EXPECT_FALSE(Settings::serverSwitchCoachSeen());
  awaitTask(Settings::setServerSwitchCoachSeen());
  EXPECT_TRUE(Settings::serverSwitchCoachSeen());
  EXPECT_FALSE(Settings::appPresetPrompted());
  awaitTask(Settings::markAppPresetPrompted());
  EXPECT_TRUE(Settings::appPresetPrompted());
  awaitTask(Settings::setVpnConnectedAt(1700000000123));
  EXPECT_EQ(Settings::vpnConnectedAt(), 1700000000123);

  // Without a removed list, only the flag is written.
  awaitTask(Settings::setAppPreset(true));
  EXPECT_TRUE(Settings::appPresetEnabled.value());
  EXPECT_EQ(stored("appPresetRemoved"), std::nullopt);
  // " org.a.b" is trimmed and merges with "org.a.b", "bad" has no dot, and the result is sorted.
  awaitTask(Settings::setAppPreset(false, QStringList{"org.b.c", " org.a.b", "bad", "org.a.b"}));
  EXPECT_EQ(stored("appPresetEnabled"), Value(false));
  EXPECT_EQ(stored("appPresetRemoved"), Value(QStringList{"org.a.b", "org.b.c"}));
  EXPECT_EQ(Settings::appPresetRemoved.value(), (QStringList{"org.a.b", "org.b.c"}));
}

TEST(PreferenceKeysTest, EveryKeyNameIsUnique) {
  std::set<std::string_view> names;
  for (std::string_view name : prefkeys::kAllKeyNames) {
    EXPECT_FALSE(name.empty());
    // A duplicate name would make two keys read and write the same stored entry.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

}  // namespace
}  // namespace ostrel::ui
