/*
 * Tests the wire form directly and the hand-over through a real local socket in a fresh temporary
 * folder for each test. The socket tests send from a second thread, because SendLaunch blocks,
 * while the test's thread runs the event loop that drives LaunchReceiver. They cover round trips
 * of any bytes, incomplete and malformed input, a stale socket file, a missing or silent receiver,
 * a sender that leaves before being acknowledged, and garbage input.
 */
#include "platform/plugins/deep_links/launch_handover.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/testing/temp_dir.h"
#include "platform/window/test_application.h"

namespace ostrel::platform::plugins {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using window::ProcessEventsUntil;

TEST(LaunchWireTest, RoundTripsAnyBytesInOrder) {
  const std::vector<std::vector<std::string>> launches = {
      {},
      {"ostrel://go/home"},
      {"--flag", "two words", "", "\xff\xfe not utf-8", "a\0b"s},
  };
  for (const auto& arguments : launches) {
    const DecodedLaunch decoded = DecodeLaunch(EncodeLaunch(arguments));
    EXPECT_EQ(decoded.status, DecodedLaunch::Status::Done);
    EXPECT_EQ(decoded.arguments, arguments);
  }
}

TEST(LaunchWireTest, EveryPrefixNeedsMoreAndMalformedInputIsBad) {
  const std::string whole = EncodeLaunch({"one", "two"});
  // Every cut of a valid launch, including the empty one, must ask for more rather than fail.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_EQ(DecodeLaunch(whole.substr(0, n)).status, DecodedLaunch::Status::NeedMore) << n;
  }
  // Wrong magic, one trailing byte, a count of 0xffffffff and one argument declaring 0x7fffffff
  // bytes are each Bad. The last fails on its length before any of its bytes are present.
  EXPECT_EQ(DecodeLaunch("XSTL"s).status, DecodedLaunch::Status::Bad);
  EXPECT_EQ(DecodeLaunch(whole + "x").status, DecodedLaunch::Status::Bad);
  EXPECT_EQ(DecodeLaunch("OSTL\xff\xff\xff\xff"s).status, DecodedLaunch::Status::Bad);
  EXPECT_EQ(DecodeLaunch("OSTL\0\0\0\1\x7f\xff\xff\xff"s).status, DecodedLaunch::Status::Bad);
  // Bad by its size alone, since the size check runs first.
  EXPECT_EQ(DecodeLaunch(std::string(kMaxLaunchBytes + 1, 'O')).status, DecodedLaunch::Status::Bad);
}

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override { window::TestApplication(); }

  // Sends from another thread while this one runs the receiver's loop.
  bool SendFromThread(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    // Stays -1 until the sender thread has finished.
    std::atomic<int> result{-1};
    std::thread sender([&] { result = SendLaunch(socket_, arguments, timeout) ? 1 : 0; });
    ProcessEventsUntil([&] { return result >= 0; });
    sender.join();
    return result == 1;
  }

  ostrel::testing::TempDir folder_{"handover"};
  std::filesystem::path socket_ = std::filesystem::path(folder_.path()) / "handover";
};

TEST_F(HandOverTest, ReceiverPassesOnTheArgumentsInOrder) {
  std::vector<std::vector<std::string>> received;
  LaunchReceiver receiver(socket_, [&](const std::vector<std::string>& a) { received.push_back(a); });
  ASSERT_TRUE(receiver.Listen());
  const std::vector<std::string> launch = {"ostrel://go/home", "--x", "two words"};
  EXPECT_TRUE(SendFromThread(launch, 5s));
  // The handler runs in the same Read that writes the acknowledgement, so received is filled once
  // the sender reports success.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], launch);
  // A launch with no arguments is still a launch and reaches the handler.
  EXPECT_TRUE(SendFromThread({}, 5s));
  EXPECT_EQ(received.size(), 2u);
}

TEST_F(HandOverTest, ListeningReplacesAStaleSocketFile) {
  // What an instance that crashed leaves behind.
  std::ofstream(socket_) << "";
  ASSERT_TRUE(std::filesystem::exists(socket_));
  LaunchReceiver receiver(socket_, [](const std::vector<std::string>&) {});
  // Listen removes the plain file at the path before listening.
  EXPECT_TRUE(receiver.Listen());
  EXPECT_TRUE(SendFromThread({"a"}, 5s));
}

TEST_F(HandOverTest, NoInstanceOrNoAcknowledgementIsAFailure) {
  // The first call has nobody to connect to; the second has no path at all.
  EXPECT_FALSE(SendLaunch(socket_, {"a"}, 200ms));
  EXPECT_FALSE(SendLaunch({}, {"a"}, 200ms));

  // Someone listening who never answers.
  QLocalServer silent;
  ASSERT_TRUE(silent.listen(QString::fromStdString(socket_.string())));
  // The silent server accepts the connection but never writes, so the sender's wait for the
  // acknowledgement runs out.
  EXPECT_FALSE(SendFromThread({"a"}, 300ms));
}

TEST_F(HandOverTest, ALaunchWhoseSenderGaveUpIsNotPassedOn) {
  int calls = 0;
  LaunchReceiver receiver(socket_, [&](const std::vector<std::string>&) { ++calls; });
  ASSERT_TRUE(receiver.Listen());
  // The whole launch is sent, then the sender leaves before this side reads it.
  std::thread sender([&] {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_.string()));
    if (!socket.waitForConnected(5000)) return;
    const std::string message = EncodeLaunch({"late"});
    socket.write(message.data(), static_cast<qint64>(message.size()));
    socket.waitForBytesWritten(5000);
    socket.abort();
  });
  sender.join();
  // Gives the receiver about twenty turns of the event loop to see the data and fail to
  // acknowledge it.
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(calls, 0);
}

TEST_F(HandOverTest, GarbageIsDroppedWithoutReachingTheHandler) {
  int calls = 0;
  LaunchReceiver receiver(socket_, [&](const std::vector<std::string>&) { ++calls; });
  // 'GARB' already differs from the magic, so Read aborts; the short idle limit would drop the
  // connection as well.
  receiver.SetIdleLimit(200ms);
  ASSERT_TRUE(receiver.Listen());
  std::atomic<bool> closed{false};
  std::thread client([&] {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socket_.string()));
    if (socket.waitForConnected(5000)) {
      socket.write("GARBAGE");
      socket.waitForBytesWritten(5000);
      // Returns once the receiver has aborted the connection.
      socket.waitForDisconnected(5000);
    }
    closed = true;
  });
  ProcessEventsUntil([&] { return closed.load(); });
  client.join();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace ostrel::platform::plugins
