#include "platform/pipe/pipe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/testing/temp_dir.h"

namespace ostrel::platform::pipe {
namespace {

using ostrel::testing::TempDir;

TEST(Pipe, ExchangeAndPeerCredentials) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln) << ln.error().Text();
  struct stat st {};
  ASSERT_EQ(stat((root.path() + "/run/ostrel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  std::jthread client([&] {
    auto c = Dial(PipePath(root.path()));
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->Writer().Write("ping\n"));
    char buf[16];
    auto n = (*c)->Reader().Read(buf, sizeof buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "pong\n");
  });
  auto conn = (*ln)->Accept();
  ASSERT_TRUE(conn);
  auto peer = (*conn)->Peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->pid, getpid());
  EXPECT_EQ(peer->uid, getuid());
  EXPECT_EQ(*ProcessImage(peer->pid), std::filesystem::read_symlink("/proc/self/exe").string());
  char buf[16];
  ASSERT_EQ(*(*conn)->Reader().Read(buf, sizeof buf), 5u);
  ASSERT_TRUE((*conn)->Writer().Write("pong\n"));
  client.join();
}

// The bytes name the process that wrote them, whoever connected; written
// before and after the accept alike. Nothing read names nobody.
TEST(Pipe, ReceivedBytesNameTheirWriter) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  auto dialled = Dial(PipePath(root.path()));
  ASSERT_TRUE(dialled);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    // Before the accept, then again once told.
    bool ok = write((*dialled)->Fd(), "one\n", 4) == 4;
    char b;
    ok = ok && read(go[0], &b, 1) == 1 && write((*dialled)->Fd(), "two\n", 4) == 4;
    _exit(ok ? 0 : 1);
  }
  ASSERT_GT(writer, 0);
  auto conn = (*ln)->Accept();
  ASSERT_TRUE(conn);
  EXPECT_EQ((*conn)->Peer()->pid, getpid());  // the one that connected
  const auto received = [&](const std::string& want) {
    std::optional<PeerCredentials> sender;
    char buf[16];
    pollfd p{(*conn)->Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_EQ((*conn)->ReceiveNamed(buf, sizeof buf, sender), static_cast<ssize_t>(want.size()));
    EXPECT_EQ(std::string(buf, want.size()), want);
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->pid, writer);
    EXPECT_EQ(sender->uid, getuid());
  };
  received("one\n");
  ASSERT_EQ(write(go[1], "x", 1), 1);
  received("two\n");
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(status, 0);
  dialled->reset();
  std::optional<PeerCredentials> sender;
  char buf[16];
  EXPECT_EQ((*conn)->ReceiveNamed(buf, sizeof buf, sender), 0);
  EXPECT_FALSE(sender);
  close(go[0]);
  close(go[1]);
}

TEST(Pipe, TryAcceptTakesWhatWaitsWithoutBlocking) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  auto none = (*ln)->TryAccept();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto dialled = Dial(PipePath(root.path()));
  ASSERT_TRUE(dialled);
  pollfd p{(*ln)->PollFd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  auto got = (*ln)->TryAccept();
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ(fcntl((*got)->Fd(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  (*ln)->Close();
  auto closed = (*ln)->TryAccept();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().Is(ErrClosed()));
}

TEST(Pipe, SecondServerIsRefusedAndCloseWakesAccept) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  auto second = Listener::Listen(PipePath(root.path()));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "listen " + PipePath(root.path()) + ": another server is listening");
  // The first still owns the name.
  std::jthread client([&] { EXPECT_TRUE(Dial(PipePath(root.path()))); });
  EXPECT_TRUE((*ln)->Accept());
  std::jthread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (*ln)->Close();
  });
  auto c = (*ln)->Accept();
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(ErrClosed()));
}

// WaitAccept blocks in accept itself; TryAccept after it still never blocks,
// and Close() ends a wait already under way.
TEST(Pipe, WaitAcceptTakesAClientAndCloseEndsTheWait) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  std::jthread client([&] { EXPECT_TRUE(Dial(PipePath(root.path()))); });
  auto got = (*ln)->WaitAccept();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(fcntl((*got)->Fd(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  auto none = (*ln)->TryAccept();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  std::jthread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (*ln)->Close();
  });
  auto closed = (*ln)->WaitAccept();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().Is(ErrClosed()));
}

TEST(Pipe, StaleSocketIsReplacedAndForeignFolderRefused) {
  const TempDir root("ostrel-pipe");
  { auto ln = Listener::Listen(PipePath(root.path())); }
  // Leave a dead socket file behind, as a crashed service would.
  auto ln2 = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln2);
  ln2->reset();
  ASSERT_EQ(chmod((root.path() + "/run/ostrel").c_str(), 0777), 0);
  EXPECT_TRUE(Listener::Listen(PipePath(root.path())));  // modes of our own folder are repaired
  std::filesystem::remove_all(root.path() + "/run/ostrel");
  std::filesystem::create_directories(root.path() + "/elsewhere");
  std::filesystem::create_directory_symlink(root.path() + "/elsewhere", root.path() + "/run/ostrel");
  EXPECT_FALSE(Listener::Listen(PipePath(root.path())));
}

TEST(Pipe, ServerStillStartingHoldsTheName) {
  // A server between taking the name and listening has no live socket yet;
  // a second one must not take the name from under it.
  const TempDir root("ostrel-pipe");
  std::filesystem::create_directories(root.path() + "/run/ostrel");
  const int lock = open(LockPath(PipePath(root.path())).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(Listener::Listen(PipePath(root.path())));
  close(lock);
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln) << ln.error().Text();
}

}  // namespace
}  // namespace ostrel::platform::pipe
