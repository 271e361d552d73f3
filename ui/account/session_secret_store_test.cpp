/*
 * Exercises SessionSecretStore over FakeSecureStorage, whose modes make reads, writes or deletes
 * fail or drop writes. A verified write stores the normalised JSON document and reads it back. An
 * unparsable or ill-formed document, or a failing read, makes the read throw. A write whose
 * read-back is missing or different throws SessionSecretStateError. clear removes the document,
 * leaves only the empty one when the delete fails, and stops before the delete when the overwrite
 * fails.
 */
#include "ui/account/session_secret_store.h"

#include <gtest/gtest.h>

#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/fake_secure_storage.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using testing::FakeSecureStorage;
using Mode = FakeSecureStorage::Mode;

class SessionSecretStoreTest : public testing::QtAppTest {
 protected:
  // The raw text stored under kSessionSecretsKey, or none when the key is absent, so a test can
  // tell a deleted document from an empty one.
  std::optional<QString> stored() {
    auto it = storage.values.find(kSessionSecretsKey);
    if (it == storage.values.end()) return std::nullopt;
    return it->second;
  }

  FakeSecureStorage storage;
  SessionSecretStore store;
  const SessionSecretSnapshot session{.token = "t", .configLink = "A", .configCandidates = {"B", "A"}};
};

TEST_F(SessionSecretStoreTest, WritesTheNormalisedDocumentAndReadsItBack) {
  EXPECT_EQ(testing::awaitTask(store.read()), std::nullopt);
  testing::awaitTask(store.writeVerified(session));
  EXPECT_EQ(stored(), QString::fromStdString(session.normalized().toJson().dump()));
  EXPECT_EQ(testing::awaitTask(store.read()), session.normalized());
}

TEST_F(SessionSecretStoreTest, UnreadableDocumentsFailTheRead) {
  storage.values[kSessionSecretsKey] = "not json";
  EXPECT_THROW(testing::awaitTask(store.read()), Json::parse_error);
  // Valid JSON that the store still refuses, so the failure is a FormatException rather than a
  // parse error.
  storage.values[kSessionSecretsKey] = R"({"version":2,"token":"t","config":"","candidates":[]})";
  EXPECT_THROW(testing::awaitTask(store.read()), FormatException);
  storage.setMode(Mode::kFailRead);
  EXPECT_THROW(testing::awaitTask(store.read()), PlatformException);
}

TEST_F(SessionSecretStoreTest, VerifiedWriteFailsWhenTheStoreDropsOrRefusesIt) {
  storage.setMode(Mode::kDropWrites);
  try {
    testing::awaitTask(store.writeVerified(session));
    FAIL() << "a dropped write passed";
  } catch (const SessionSecretStateError& error) {
    EXPECT_STREQ(error.what(), "secure session write failed");
  }
  // A document that reads back different fails the same way.
  storage.values[kSessionSecretsKey] = QString::fromStdString(SessionSecretSnapshot::empty().toJson().dump());
  EXPECT_THROW(testing::awaitTask(store.writeVerified(session)), SessionSecretStateError);

  storage.setMode(Mode::kFailWrite);
  EXPECT_THROW(testing::awaitTask(store.writeVerified(session)), PlatformException);
}

TEST_F(SessionSecretStoreTest, ClearLeavesNothingOrOnlyTheEmptyDocument) {
  testing::awaitTask(store.writeVerified(session));
  testing::awaitTask(store.clear());
  EXPECT_EQ(stored(), std::nullopt);

  testing::awaitTask(store.writeVerified(session));
  storage.setMode(Mode::kFailDelete);
  testing::awaitTask(store.clear());  // a failed delete is not the caller's problem
  // The clear overwrote the document with the empty one before the delete failed, so that is what
  // remains.
  EXPECT_EQ(stored(), QString::fromStdString(SessionSecretSnapshot::empty().toJson().dump()));

  // A failed overwrite stops the clear before the delete and reaches the caller.
  storage.setMode(Mode::kOk);
  testing::awaitTask(store.writeVerified(session));
  storage.setMode(Mode::kFailWrite);
  const int deletes = storage.deletes;
  EXPECT_THROW(testing::awaitTask(store.clear()), PlatformException);
  // An unchanged delete count shows the delete was never attempted, and the session is still
  // readable.
  EXPECT_EQ(storage.deletes, deletes);
  EXPECT_EQ(testing::awaitTask(store.read()), session.normalized());
}

}  // namespace
}  // namespace ostrel::ui
