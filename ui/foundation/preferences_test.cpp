/*
 * Tests the preferences store over a real file backend in a temporary folder and over FakeBackend,
 * waiting on each task through awaitTask. The cases cover reads answering from memory before the
 * file changes, writes landing in call order, two stores over one backend keeping each other's
 * changes, refusal of a linked file, and backend failures arriving as PlatformException codes
 * while the in-memory copy keeps the change. The last case covers instance() sharing one opening
 * and opening again after a failure.
 */
#include "ui/foundation/preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

#include "platform/prefs/fake_backend.h"
#include "ui/foundation/pending_result.h"
#include "ui/foundation/platform_exception.h"
#include "ui/foundation/testing/platform_failure.h"
#include "ui/foundation/testing/qt_app.h"

namespace ostrel::ui {
namespace {

using platform::prefs::FakeBackend;
using testing::awaitTask;

using testing::platformFailureCode;

class PreferencesTest : public testing::QtAppTest {
 protected:
  std::shared_ptr<Preferences> openFile() {
    // Each call opens a new store over a new backend, so a second call reads what reached the file
    // rather than an earlier store's memory.
    return awaitTask(Preferences::open(platform::prefs::MakeFileBackend(file)));
  }
  // Empty when the file cannot be opened, as before any write has landed.
  QByteArray onDisk() const {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  QString file = dir.path() + "/ostrel/preferences.json";
};

TEST_F(PreferencesTest, EachTypeReadsAtOnceAndBackExactlyFromTheFile) {
  auto prefs = openFile();
  auto write = PendingResult<void>::fromTask(prefs->setString("a", "x"));
  EXPECT_EQ(prefs->getString("a"), "x");
  // The task is wrapped so its state can be checked without waiting: the copy already answers "x",
  // but persistLater has deferred the disk work to a later turn, so neither the task nor the file
  // has it yet.
  EXPECT_FALSE(write.isSettled());  // persisted later, on a worker
  EXPECT_FALSE(onDisk().contains("\"x\""));
  awaitTask(write.result());

  // 2^40 is beyond the 32-bit range, so reading it back shows the full 64-bit value survives the
  // file.
  const qint64 big = qint64(1) << 40;
  awaitTask(prefs->setBool("b", false));
  awaitTask(prefs->setInt("i", big));
  // The empty middle element checks that empty texts keep their place in a list.
  awaitTask(prefs->setStringList("l", {"one", "", "three"}));
  awaitTask(prefs->setString("gone", "soon"));
  awaitTask(prefs->remove("gone"));

  auto again = openFile();
  EXPECT_EQ(again->getString("a"), "x");
  EXPECT_EQ(again->getBool("b"), false);
  EXPECT_EQ(again->getInt("i"), big);
  EXPECT_EQ(again->getStringList("l"), (QStringList{"one", "", "three"}));
  EXPECT_EQ(again->getString("gone"), std::nullopt);
  EXPECT_EQ(again->getString("missing"), std::nullopt);
  EXPECT_EQ(again->getInt("a"), std::nullopt);  // another type reads as absent
  EXPECT_EQ(again->keys(), (QStringList{"a", "b", "i", "l"}));
}

TEST_F(PreferencesTest, WritesLandInCallOrder) {
  auto prefs = openFile();
  // None of the 100 writes is awaited; i = 99 is odd, so the last call, and therefore the file
  // once flushed, must hold "odd".
  for (int i = 0; i < 100; ++i) {
    (void)prefs->setString("k", i % 2 == 0 ? "even" : "odd");
  }
  EXPECT_EQ(prefs->getString("k"), "odd");
  awaitTask(prefs->flushed());
  EXPECT_EQ(openFile()->getString("k"), "odd");
  EXPECT_TRUE(onDisk().contains("\"odd\""));
}

// Two stores over one backend (the process's store and one a caller opened
// over the same backend) write at the same turn: their calls never overlap,
// and no change of one overwrites a change of the other.
TEST_F(PreferencesTest, TwoStoresOverOneBackendNeverWriteAtOnce) {
  // Both stores hold the same backend object, so their calls all go through the single backend
  // worker thread.
  std::shared_ptr<platform::prefs::Backend> backend = platform::prefs::MakeFileBackend(file);
  auto one = awaitTask(Preferences::open(backend));
  auto other = awaitTask(Preferences::open(backend));
  for (int i = 0; i < 20; ++i) {
    (void)one->setInt(QStringLiteral("one.%1").arg(i), i);
    (void)other->setInt(QStringLiteral("other.%1").arg(i), i);
  }
  awaitTask(one->flushed());
  awaitTask(other->flushed());
  auto again = openFile();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(again->getInt(QStringLiteral("one.%1").arg(i)), i);
    EXPECT_EQ(again->getInt(QStringLiteral("other.%1").arg(i)), i);
  }
}

TEST_F(PreferencesTest, LinkedFileIsRefused) {
  QDir().mkpath(dir.path() + "/ostrel");
  QFile::link(dir.path() + "/elsewhere.json", file);
  EXPECT_EQ(platformFailureCode([&] { openFile(); }), "link_refused");
}

TEST_F(PreferencesTest, BackendFailuresReachTheCallerAndKeepTheCopy) {
  // The fake backend starts with "kept" = "v", which every case checks is still stored after its
  // failed change.
  auto backend = std::make_shared<FakeBackend>(platform::prefs::Values{{"kept", QString("v")}});
  struct Case {
    const char* name;
    std::function<void()> inject;
    std::function<QCoro::Task<void>(Preferences&)> change;
    std::optional<QString> readBack;
  };
  // Each case expects what the copy reads after the failed persist: the new text after a write,
  // nothing after a removal, since the copy changes before the backend is called.
  const Case cases[] = {
      {"write", [&] { backend->FailWrite("disk_full"); }, [](Preferences& p) { return p.setString("kept", "new"); },
       "new"},
      {"remove", [&] { backend->FailRemove("disk_full"); }, [](Preferences& p) { return p.remove("kept"); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prefs = awaitTask(Preferences::open(backend));
    c.inject();
    EXPECT_EQ(platformFailureCode([&] { awaitTask(c.change(*prefs)); }), "disk_full");
    EXPECT_EQ(prefs->getString("kept"), c.readBack);
    // Clears the injected failures so that the next case and the check of the stored value start
    // clean.
    backend->FailWrite(std::nullopt);
    backend->FailRemove(std::nullopt);
    EXPECT_EQ(std::get<QString>(backend->Stored().at("kept")), "v");
  }

  backend->FailOpen("locked");
  EXPECT_EQ(platformFailureCode([&] { awaitTask(Preferences::open(backend)); }), "locked");
}

TEST_F(PreferencesTest, InstanceIsOpenedOnceAndRetriedAfterAFailure) {
  auto backend = std::make_shared<FakeBackend>();
  // useBackend also drops any opening left from earlier calls, so the next instance() opens this
  // backend.
  backend->FailOpen("locked");
  Preferences::useBackend(backend);
  EXPECT_EQ(platformFailureCode([&] { awaitTask(Preferences::instance()); }), "locked");

  backend->FailOpen(std::nullopt);
  // Both calls come before the opening settles: the second finds the pending opening and shares
  // it, so both yield the same store.
  auto first = PendingResult<std::shared_ptr<Preferences>>::fromTask(Preferences::instance());
  auto second = PendingResult<std::shared_ptr<Preferences>>::fromTask(Preferences::instance());
  EXPECT_EQ(awaitTask(first.result()), awaitTask(second.result()));
  EXPECT_EQ(awaitTask(Preferences::instance()), awaitTask(first.result()));
  // Clears the installed backend, so a later instance() builds the default file backend again.
  Preferences::useBackend(nullptr);
}

}  // namespace
}  // namespace ostrel::ui
