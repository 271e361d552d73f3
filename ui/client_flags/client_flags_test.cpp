/*
 * Tests the ClientFlags JSON reading through a table of cases, fromResponse's rejection of answers
 * without a flags object, equality, hashing and text form. It also tests ClientFlagsStore's
 * reading of stored texts and its save through a fake preferences backend.
 */
#include "ui/client_flags/client_flags.h"

#include <gtest/gtest.h>

#include <QSet>

#include "platform/prefs/fake_backend.h"
#include "ui/client_flags/client_flags_store.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

// Only a JSON false turns a flag off: a missing key, null, a string or a
// number leaves it on.
TEST(ClientFlagsTest, ReadingTheJsonForm) {
  // Each case pairs a JSON text with the four flag values it must read as.
  struct Case {
    const char* json;
    bool emailOptin, onboardingCountry, onboardingSniff, pushPreprompt;
  };
  const Case cases[] = {
      {"{}", true, true, true, true},
      {R"({"email_optin":false})", false, true, true, true},
      {R"({"email_optin":"false"})", true, true, true, true},
      {R"({"email_optin":0,"onboarding_country":null})", true, true, true, true},
      {R"({"onboarding_country":false,"onboarding_sniff":false,"push_preprompt":false})", true, false, false, false},
      {R"({"email_optin":true,"push_preprompt":false,"other":false})", true, true, true, false},
      {R"({"Email_Optin":false})", true, true, true, true},  // keys are matched exactly
      {"[false]", true, true, true, true},
      {"false", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const ClientFlags flags = ClientFlags::fromJson(Json::parse(c.json));
    EXPECT_EQ(flags.emailOptin, c.emailOptin);
    EXPECT_EQ(flags.onboardingCountry, c.onboardingCountry);
    EXPECT_EQ(flags.onboardingSniff, c.onboardingSniff);
    EXPECT_EQ(flags.pushPreprompt, c.pushPreprompt);
    // The JSON form reads back as the same flags.
    EXPECT_EQ(ClientFlags::fromJson(flags.toJson()), flags);
  }
}

TEST(ClientFlagsTest, FromTheBackendsAnswer) {
  EXPECT_EQ(ClientFlags::fromResponse(std::nullopt), std::nullopt);
  for (const char* without : {R"({})", R"({"client_flags":null})", R"({"client_flags":[]})",
                              R"({"client_flags":"x"})", R"({"ui_rollout":{}})", "[]"}) {
    SCOPED_TRACE(without);
    EXPECT_EQ(ClientFlags::fromResponse(Json::parse(without)), std::nullopt);
  }
  const auto flags = ClientFlags::fromResponse(Json::parse(R"({"client_flags":{"push_preprompt":false}})"));
  ASSERT_TRUE(flags);
  EXPECT_FALSE(flags->pushPreprompt);
  EXPECT_TRUE(flags->emailOptin);
}

TEST(ClientFlagsTest, EqualityHashAndText) {
  ClientFlags off;
  off.onboardingSniff = false;
  EXPECT_NE(off, ClientFlags::defaults());
  // Three inserts give two elements: the second off collapses into the first through qHash and ==.
  EXPECT_EQ(QSet<ClientFlags>({off, ClientFlags::defaults(), off}).size(), 2);
  EXPECT_EQ(qHash(ClientFlags::defaults()), qHash(ClientFlags{}));
  EXPECT_EQ(off.toString(),
            R"(ClientFlags({"email_optin":true,"onboarding_country":true,"onboarding_sniff":false,"push_preprompt":true}))");
}

TEST(ClientFlagsStoreTest, StoredTextsAndSaving) {
  struct Case {
    std::optional<QString> stored;
    bool emailOptin;
  };
  // The padded case would turn email_optin off, but its length exceeds kClientFlagsStoredLimit, so
  // read returns the defaults. The 300 nested brackets give no object either way, so they too read
  // as the defaults.
  const Case cases[] = {
      {std::nullopt, true},
      {"{}", true},
      {R"({"email_optin":"false"})", true},
      {R"({"email_optin":false})", false},
      {"not json", true},
      {"[1,2]", true},
      {QString(R"({"email_optin":false,"pad":")") + QString(kClientFlagsStoredLimit, 'x') + "\"}", true},
      {QString(300, '[') + QString(300, ']'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)").left(40).toStdString());
    EXPECT_EQ(ClientFlagsStore::read(c.stored).emailOptin, c.emailOptin);
  }

  testing::qtApp();
  auto backend = std::make_shared<platform::prefs::FakeBackend>();
  ClientFlagsStore store(testing::awaitTask(Preferences::open(backend)));
  EXPECT_EQ(store.current(), ClientFlags::defaults());
  ClientFlags flags;
  flags.emailOptin = false;
  testing::awaitTask(store.save(flags));
  EXPECT_EQ(store.current(), flags);
  // The backend holds the saved text under "clientFlags.v1", the name the store's preference key
  // resolves to.
  const auto stored = backend->Stored().at("clientFlags.v1");
  EXPECT_EQ(std::get<QString>(stored),
            R"({"email_optin":false,"onboarding_country":true,"onboarding_sniff":true,"push_preprompt":true})");
}

}  // namespace
}  // namespace ostrel::ui
