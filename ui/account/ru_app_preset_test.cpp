/*
 * Tests the regional app preset in two groups: plain checks of the built-in list, the deny rule
 * and package cleaning, and fixture tests that run accept, init, refresh and the quiet switch-on
 * inside a test account environment with two loopback backends registered as API bases. Each
 * fixture test starts from the built-in preset and initialised settings, and reads the stored
 * preferences under the preset's key to see what accept kept. Eligibility stays off, as on this
 * build, unless a test forces it on with _setEligibleForTests.
 */
#include "ui/account/ru_app_preset.h"

#include <gtest/gtest.h>

#include "ui/account/testing/account_test_env.h"
#include "ui/api/api_client.h"
#include "ui/api/testing/loopback_backend.h"
#include "ui/records/deployment_settings.h"
#include "ui/settings/settings.h"

namespace ostrel::ui {
namespace {

using platform::prefs::Value;
using testing::awaitTask;
using testing::LoopbackBackend;
using testing::LoopbackReply;

// The preferences key that accept writes an accepted preset to and init reads back; tests expect
// it absent whenever the preset did not change.
const QString kStoredKey = "ruAppPresetRemote_v1";

// Builds a preset object whose "packages" is always an array of the names in order, with "version"
// only when given; preset({"a.b"}, 7) gives {"packages":["a.b"],"version":7}.
Json preset(std::initializer_list<const char*> names, std::optional<qint64> version = std::nullopt) {
  Json value = {{"packages", Json::array()}};
  for (const char* name : names) value["packages"].push_back(name);
  if (version) value["version"] = *version;
  return value;
}

// Passing the shipped list through _cleanPackages must return it unchanged, so every built-in name
// is dotted, trimmed, allowed, unique and already in code-unit order.
TEST(RuAppPresetListsTest, BuiltInListHasOneHundredCleanSortedNames) {
  const QStringList& builtIn = RuAppPreset::builtInPackages();
  ASSERT_EQ(builtIn.size(), 100);
  Json values = Json::array();
  for (const QString& name : builtIn) values.push_back(name.toStdString());
  EXPECT_EQ(_cleanPackages(values), builtIn);
  EXPECT_EQ(RuAppPreset::_builtInPreset(), builtIn);
}

TEST(RuAppPresetListsTest, DeniedNamesPrefixesAndParts) {
  // Each pair is a name and whether it is denied. Between them the cases expect whole names,
  // prefixes that also catch longer names, and dot-separated parts matched regardless of case;
  // "ru.gamer.app" stays allowed, so parts are not matched as substrings, and one listed exception
  // stays allowed even with a longer suffix.
  const std::pair<const char*, bool> cases[] = {
      {"com.android.chrome", true},     {"com.UCMobile.intl", true},         {"org.thoughtcrime.securesms", true},
      {"com.whatsapp", true},           {"com.whatsappx.chat", true},        {"com.google.maps", true},
      {"com.tencent.mm", true},         {"com.discordapp.x", true},          {"Game.Hub", true},
      {"ru.example.vpn", true},         {"ru.TOR.client", true},             {"ru.my.Browser", true},
      {"ru.pyaterochka.app.browser", false}, {"ru.pyaterochka.app.browser2", false},
      {"ru.pyaterochka.browser", true}, {"ru.example.app", false},           {"ru.gamer.app", false},
      {"Com.Google.maps", false},       {"ru.mts.mymts", false},
  };
  // The streamed name labels which case failed.
  for (const auto& [name, denied] : cases) EXPECT_EQ(ruAppPresetDenied(name), denied) << name;
}

TEST(RuAppPresetListsTest, CleaningKeepsDottedAllowedTextsOnceSorted) {
  // Numbers, null, a nested array, undotted text, an empty part, a trailing dot and a hyphenated
  // part are all dropped, as are denied names, and the padded duplicate trims into the one kept
  // copy.
  const Json values = Json::parse(R"(["com.google.maps", "Game.Hub", "ru.example.app", " ru.example.app ",
      "b.app", 12, null, ["x.y"], "single", "a..b", "a.b.", "a-b.c", "ru.ok.android", "B.app"])");
  // Code-unit order puts "B.app" before "b.app", since upper-case letters sort first.
  EXPECT_EQ(_cleanPackages(values), (QStringList{"B.app", "b.app", "ru.example.app", "ru.ok.android"}));
  // An object gives nothing even when one of its values is a dotted name.
  EXPECT_EQ(_cleanPackages(Json::parse(R"({"a": "x.y"})")), QStringList{});
}

class RuAppPresetTest : public testing::AccountTestEnv {
 protected:
  // The API client is pointed at primary then fallback, and Settings::init is awaited, so settings
  // values exist before any test body touches them; TearDown undoes each step.
  void SetUp() override {
    AccountTestEnv::SetUp();
    RuAppPreset::_resetForTests();
    ApiClient::setUpForTests({.bases = {primary.base(), fallback.base()}});
    awaitTask(Settings::init());
  }
  void TearDown() override {
    RuAppPreset::_resetForTests();
    Settings::_resetForTests();
    ApiClient::setUpForTests({});
    DeploymentSettings::restoreDefaults();
    AccountTestEnv::TearDown();
  }
  // One key from the environment's stored preferences, or none when it is absent.
  std::optional<Value> stored(const QString& key) {
    const auto values = storedPrefs();
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<Value>(it->second);
  }

  LoopbackBackend primary;
  LoopbackBackend fallback;
};

// Only the trimmed allowed name survives, version 7 is taken, and the stored text holds both;
// resetting and running init then reloads them, as a later start would.
TEST_F(RuAppPresetTest, RemotePresetIsCleanedAppliedAndStored) {
  EXPECT_TRUE(awaitTask(RuAppPreset::accept(
      preset({"com.google.maps", "Game.Hub", "ru.example.app", " ru.example.app "}, 7))));
  EXPECT_EQ(RuAppPreset::packages.value(), QStringList{"ru.example.app"});
  EXPECT_EQ(RuAppPreset::version, 7);
  const auto saved = stored(kStoredKey);
  ASSERT_TRUE(saved.has_value());
  // Compared as parsed JSON so key order and spacing do not matter.
  EXPECT_EQ(Json::parse(std::get<QString>(*saved).toStdString()),
            Json::parse(R"({"version": 7, "packages": ["ru.example.app"]})"));

  // A later start loads it back.
  RuAppPreset::_resetForTests();
  awaitTask(RuAppPreset::init());
  EXPECT_EQ(RuAppPreset::packages.value(), QStringList{"ru.example.app"});
  EXPECT_EQ(RuAppPreset::version, 7);
}

// The same list answers false because the preset did not change, yet version 42 is still taken,
// and nothing is stored since storing follows only a change.
TEST_F(RuAppPresetTest, EqualPresetChangesNothingButTakesItsVersion) {
  Json same = Json::array();
  for (const QString& name : RuAppPreset::builtInPackages()) same.push_back(name.toStdString());
  EXPECT_FALSE(awaitTask(RuAppPreset::accept({{"version", 42}, {"packages", same}})));
  EXPECT_EQ(RuAppPreset::version, 42);
  EXPECT_EQ(RuAppPreset::packages.value(), RuAppPreset::builtInPackages());
  EXPECT_FALSE(stored(kStoredKey).has_value());
}

TEST_F(RuAppPresetTest, MalformedPresetsAreRejected) {
  // Null, a bare array, text for "packages", no "packages", and names that all clean away; none
  // changes the list, and the last one's version 3 is not taken either.
  const Json rejected[] = {
      nullptr,
      Json::parse(R"(["ru.example.app"])"),
      Json::parse(R"({"packages": "ru.example.app"})"),
      Json::parse(R"({"version": 3})"),
      Json::parse(R"({"packages": ["com.google.maps", "vpn.app", 5], "version": 3})"),
  };
  for (const Json& value : rejected) {
    EXPECT_FALSE(awaitTask(RuAppPreset::accept(value))) << value.dump();
    EXPECT_EQ(RuAppPreset::packages.value(), RuAppPreset::builtInPackages());
    EXPECT_EQ(RuAppPreset::version, RuAppPreset::kBuiltInVersion) << value.dump();
  }
  // Versions that are not positive integers are not taken.
  for (const char* version : {"0", "-4", "2.0", "\"9\"", "true"}) {
    Json value = preset({"ru.example.app"});
    value["version"] = Json::parse(version);
    // Reset each time so _apply always sees a change from the built-in list.
    RuAppPreset::_resetForTests();
    EXPECT_TRUE(RuAppPreset::_apply(value));
    EXPECT_EQ(RuAppPreset::version, RuAppPreset::kBuiltInVersion) << version;
  }
  // Nothing is stored: the accepts above changed nothing, and _apply by itself does not store.
  EXPECT_FALSE(stored(kStoredKey).has_value());
}

TEST_F(RuAppPresetTest, StoredTextThatIsNotAPresetIsIgnoredAtStart) {
  // Text that is not JSON, an array, and a preset whose only name is denied all leave the built-in
  // list at start.
  for (const char* text : {"not json", "[]", R"({"packages": ["vpn.tool"]})"}) {
    useBackend({{kStoredKey, QString(text)}});
    RuAppPreset::_resetForTests();
    awaitTask(RuAppPreset::init());
    EXPECT_EQ(RuAppPreset::packages.value(), RuAppPreset::builtInPackages()) << text;
  }
  useBackend({{kStoredKey, true}});  // another type reads as absent
  awaitTask(RuAppPreset::init());
  EXPECT_EQ(RuAppPreset::packages.value(), RuAppPreset::builtInPackages());
}

// On this build, even signed in with a flag on offer, no request goes out, the list stays built
// in, and the preset is neither switched on nor marked prompted.
TEST_F(RuAppPresetTest, ThisBuildNeitherFetchesNorSwitchesThePresetOn) {
  start();
  signIn();
  primary.on("GET", "/api/flags", LoopbackReply::json(200, R"({"ru_app_bypass": {"packages": ["ru.example.app"]}})"));
  EXPECT_FALSE(RuAppPreset::eligible());
  awaitTask(RuAppPreset::refresh());
  awaitTask(acceptRuAppPresetQuietly());
  EXPECT_TRUE(primary.requests().isEmpty());
  EXPECT_EQ(RuAppPreset::packages.value(), RuAppPreset::builtInPackages());
  EXPECT_FALSE(Settings::appPresetEnabled.value());
  EXPECT_FALSE(Settings::appPresetPrompted());
}

TEST_F(RuAppPresetTest, WhereEligibleTheFlagsReplaceThePresetOnce) {
  RuAppPreset::_setEligibleForTests(true);
  primary.on("GET", "/api/flags",
             LoopbackReply::json(200, R"({"ru_app_bypass": {"version": 5, "packages": ["ru.example.app"]}})"));
  start();
  // Started but not signed in, so the token is empty and refresh must not ask.
  ASSERT_EQ(Account::token(), "");
  awaitTask(RuAppPreset::refresh());  // signed out: nothing asked
  EXPECT_TRUE(primary.requests().isEmpty());

  signIn("acc-1", "secret-token");
  // Both refreshes start before either is awaited; the single recorded request shows the second
  // one does not fetch again while the first is running.
  auto first = RuAppPreset::refresh();
  auto second = RuAppPreset::refresh();
  awaitTask(std::move(first));
  awaitTask(std::move(second));
  ASSERT_EQ(primary.requests().size(), 1);
  // The bearer header carries the token given at sign-in.
  EXPECT_EQ(primary.requests()[0].header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(RuAppPreset::packages.value(), QStringList{"ru.example.app"});
  EXPECT_EQ(RuAppPreset::version, 5);
  EXPECT_TRUE(stored(kStoredKey).has_value());

  // Flags without the preset, or no answer at all, leave it as it is.
  primary.on("GET", "/api/flags", LoopbackReply::json(200, R"({"other": 1})"));
  awaitTask(RuAppPreset::refresh());
  primary.on("GET", "/api/flags", LoopbackReply::json(500, "{}"));
  awaitTask(RuAppPreset::refresh());
  EXPECT_EQ(RuAppPreset::packages.value(), QStringList{"ru.example.app"});
}

// The first quiet accept switches the preset on and marks it prompted; after the user switches it
// off, a second call leaves it off because the prompt is already recorded.
TEST_F(RuAppPresetTest, WhereEligibleTheQuietAcceptSwitchesOnOnlyOnce) {
  RuAppPreset::_setEligibleForTests(true);
  awaitTask(acceptRuAppPresetQuietly());
  EXPECT_TRUE(Settings::appPresetEnabled.value());
  EXPECT_TRUE(Settings::appPresetPrompted());
  awaitTask(Settings::setAppPreset(false));
  awaitTask(acceptRuAppPresetQuietly());
  EXPECT_FALSE(Settings::appPresetEnabled.value());
}

}  // namespace
}  // namespace ostrel::ui
