// The stored form of a pending e-mail sign-in.
#include "ui/api/provisioning_capability.h"

#include <gtest/gtest.h>

#include "ui/foundation/format_exception.h"
#include "ui/foundation/testing/fake_secure_storage.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using testing::awaitTask;

// The four required members shared by the cases, with neither a version nor an auth_method; cases
// put a version in front and may append a method.
constexpr char kFields[] = R"("id":"p1","secret":"s1","device_id":"d1","expires_at":1700000000)";

// Wraps a comma-separated member list in braces and parses it, so document(R"("version":2,)" +
// fields) gives a version-2 object holding the four shared members.
Json document(const std::string& members) { return Json::parse("{" + members + "}"); }

TEST(ProvisioningCapabilityTest, FromJsonChecksTheShapeAndReadsTheMethod) {
  struct Case {
    const char* name;
    Json value;
    const char* error;   // nullptr: accepted
    const char* method;  // when accepted
  };
  const std::string fields = kFields;
  // The rows trace the rules: a non-object or a missing, textual or unknown version fails with the
  // short message; a wrong-typed or missing field fails with the "fields" message; an absent,
  // empty or non-text auth_method reads as "pending".
  const Case cases[] = {
      {"a list", Json::array(), "invalid provisioning capability", nullptr},
      {"a text", Json("x"), "invalid provisioning capability", nullptr},
      {"no version", document(fields), "invalid provisioning capability", nullptr},
      {"version 3", document(R"("version":3,)" + fields), "invalid provisioning capability", nullptr},
      {"version as text", document(R"("version":"2",)" + fields), "invalid provisioning capability", nullptr},
      {"expiry as text", document(R"("version":2,"id":"p1","secret":"s1","device_id":"d1","expires_at":"1700000000")"),
       "invalid provisioning capability fields", nullptr},
      {"expiry as real", document(R"("version":2,"id":"p1","secret":"s1","device_id":"d1","expires_at":1.5)"),
       "invalid provisioning capability fields", nullptr},
      {"id as number", document(R"("version":2,"id":1,"secret":"s1","device_id":"d1","expires_at":1)"),
       "invalid provisioning capability fields", nullptr},
      {"no secret", document(R"("version":2,"id":"p1","device_id":"d1","expires_at":1)"),
       "invalid provisioning capability fields", nullptr},
      {"version 1 without method", document(R"("version":1,)" + fields), nullptr, "pending"},
      {"empty method", document(R"("version":2,)" + fields + R"(,"auth_method":"")"), nullptr, "pending"},
      {"method as number", document(R"("version":2,)" + fields + R"(,"auth_method":7)"), nullptr, "pending"},
      {"e-mail method", document(R"("version":2,)" + fields + R"(,"auth_method":"email")"), nullptr, "email"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rejected row must throw FormatException with exactly its message; a normal return is
    // recorded as a failure, and any other exception type escapes the loop and fails the test.
    if (c.error) {
      try {
        ProvisioningCapability::fromJson(c.value);
        ADD_FAILURE() << "accepted";
      } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), c.error);
      }
      continue;
    }
    // Every accepted row carries the kFields values, so only the method differs from one expected
    // value to the next.
    const ProvisioningCapability capability = ProvisioningCapability::fromJson(c.value);
    EXPECT_EQ(capability, (ProvisioningCapability{"p1", "s1", "d1", 1700000000, c.method}));
  }
}

TEST(ProvisioningCapabilityTest, ToJsonWritesVersionTwoInKeyOrder) {
  const ProvisioningCapability capability{"p1", "s1", "d1", 1700000000, "email"};
  // The whole text is compared, so version 2, this key order and the compact layout are all part
  // of what is checked.
  EXPECT_EQ(capability.toJson().dump(),
            R"({"version":2,"id":"p1","secret":"s1","device_id":"d1","expires_at":1700000000,"auth_method":"email"})");
  // A round trip through toJson and fromJson must give back an equal value.
  EXPECT_EQ(ProvisioningCapability::fromJson(capability.toJson()), capability);
}

class ProvisioningCapabilityStoreTest : public testing::QtAppTest {
 protected:
  testing::FakeSecureStorage storage;
  // The store's writes show up in storage.values, which the tests read and edit directly.
  ProvisioningCapabilityStore store;
};

TEST_F(ProvisioningCapabilityStoreTest, WriteReadAndClearOneDocument) {
  // Before anything is written, read answers an empty result rather than throwing.
  EXPECT_FALSE(awaitTask(store.read()));
  const ProvisioningCapability capability{"p1", "s1", "d1", 1700000000, "email"};
  awaitTask(store.write(capability));
  // The stored value is the compact JSON dump under kProvisioningCapabilityKey.
  EXPECT_EQ(storage.values.at(kProvisioningCapabilityKey), QString::fromStdString(capability.toJson().dump()));
  EXPECT_EQ(awaitTask(store.read()), capability);
  // clear removes the key itself, after which read is empty again.
  awaitTask(store.clear());
  EXPECT_FALSE(storage.values.contains(kProvisioningCapabilityKey));
  EXPECT_FALSE(awaitTask(store.read()));
}

TEST_F(ProvisioningCapabilityStoreTest, ReadPassesDecodingFailuresOn) {
  // Unparseable text makes read throw; any exception type passes here.
  storage.values[kProvisioningCapabilityKey] = "{";
  EXPECT_ANY_THROW(awaitTask(store.read()));
  // Well-formed JSON with an unsupported version surfaces as FormatException, not as an empty
  // result.
  storage.values[kProvisioningCapabilityKey] = QString::fromStdString("{\"version\":3," + std::string(kFields) + "}");
  EXPECT_THROW(awaitTask(store.read()), FormatException);
  // A failing storage write is passed on out of write.
  storage.setMode(testing::FakeSecureStorage::Mode::kFailWrite);
  EXPECT_ANY_THROW(awaitTask(store.write({"p1", "s1", "d1", 1, "email"})));
}

}  // namespace
}  // namespace ostrel::ui
