/*
 * Tests the pipe listener with real Unix sockets under a fresh temporary root. Each test listens
 * at PipePath of that root and connects with Dial from this process, a thread or a forked child.
 * The tests cover peer credentials fixed at connect, the Accept, TryAccept and WaitAccept styles
 * and how Close ends each, and accept time limits. They also cover how Listen treats a second
 * server, a leftover socket, a lock held by a server still starting, and an unsafe directory.
 */
#include "platform/pipe/pipe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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
  // Listen created run/ostrel itself and left it at mode 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The client runs in a thread of this process, so the peer's pid and uid must equal this
  // process's own.
  std::jthread client([&] {
    auto c = Dial(PipePath(root.path()));
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->Writer().Write("ping\n"));
    char buf[16];
    auto n = (*c)->Reader().Read(buf, sizeof buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "pong\n");
  });
  // Dial can complete before Accept runs, because the listening socket queues the connection.
  auto conn = (*ln)->Accept();
  ASSERT_TRUE(conn);
  auto peer = (*conn)->Peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->pid, getpid());
  EXPECT_EQ(peer->uid, getuid());
  // The peer's image must be this test binary, which /proc/self/exe also names.
  EXPECT_EQ(*ProcessImage(peer->pid), std::filesystem::read_symlink("/proc/self/exe").string());
  char buf[16];
  ASSERT_EQ(*(*conn)->Reader().Read(buf, sizeof buf), 5u);
  ASSERT_TRUE((*conn)->Writer().Write("pong\n"));
  client.join();
}

// A connection handed to another process, which writes on it before the
// accept and after, with credentials of its own attached: the peer stays
// the process that connected, and no credentials come with the bytes.
TEST(Pipe, PeerIsTheConnectorWhoeverWrites) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  auto dialled = Dial(PipePath(root.path()));
  ASSERT_TRUE(dialled);
  int go[2], sent[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(sent), 0);
  // The child inherits the dialled descriptor, so it writes on a connection that another process
  // opened.
  const pid_t writer = fork();
  if (writer == 0) {
    const auto send = [&](const char* text) {
      iovec iov{const_cast<char*>(text), 4};
      // Each message carries an SCM_CREDENTIALS control block naming the child itself.
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_CREDENTIALS;
      c->cmsg_len = CMSG_LEN(sizeof(ucred));
      const ucred self{getpid(), getuid(), getgid()};
      std::memcpy(CMSG_DATA(c), &self, sizeof self);
      return sendmsg((*dialled)->Fd(), &msg, 0) == 4;
    };
    char b;
    // Sends "one", signals on `sent`, waits on `go`, then sends "two"; the exit status reports
    // whether every step succeeded.
    const bool ok = send("one\n") && write(sent[1], "s", 1) == 1 && read(go[0], &b, 1) == 1 && send("two\n");
    _exit(ok ? 0 : 1);
  }
  ASSERT_GT(writer, 0);
  // The first bytes are there before the accept.
  char b;
  // Waiting for the child's signal ensures the first message is queued before the connection is
  // accepted.
  ASSERT_EQ(read(sent[0], &b, 1), 1);
  auto conn = (*ln)->Accept();
  ASSERT_TRUE(conn);
  int passcred = -1;
  socklen_t len = sizeof passcred;
  // SO_PASSCRED must be off on the accepted socket, so received data carries no credentials.
  ASSERT_EQ(getsockopt((*conn)->Fd(), SOL_SOCKET, SO_PASSCRED, &passcred, &len), 0);
  EXPECT_EQ(passcred, 0);
  const auto received = [&](const std::string& want) {
    char buf[16];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    pollfd p{(*conn)->Fd(), POLLIN, 0};
    // The ten-second poll makes a lost message fail the test instead of hanging it.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_EQ(recvmsg((*conn)->Fd(), &msg, 0), static_cast<ssize_t>(want.size()));
    EXPECT_EQ(std::string(buf, want.size()), want);
    EXPECT_EQ(msg.msg_controllen, 0u) << "credentials came with the bytes";
    auto peer = (*conn)->Peer();
    ASSERT_TRUE(peer);
    // The peer is still this process, the one that connected, not the forked writer.
    EXPECT_EQ(peer->pid, getpid());
  };
  received("one\n");
  // The child may send its second message only now, after the accept.
  ASSERT_EQ(write(go[1], "x", 1), 1);
  received("two\n");
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_EQ(status, 0);
  for (int fd : {go[0], go[1], sent[0], sent[1]}) close(fd);
}

TEST(Pipe, TryAcceptTakesWhatWaitsWithoutBlocking) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  // With no client yet, TryAccept succeeds with a null connection instead of blocking.
  auto none = (*ln)->TryAccept();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto dialled = Dial(PipePath(root.path()));
  ASSERT_TRUE(dialled);
  pollfd p{(*ln)->PollFd(), POLLIN, 0};
  // Polling PollFd first makes sure the connection is waiting when TryAccept runs.
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  auto got = (*ln)->TryAccept();
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ(fcntl((*got)->Fd(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  (*ln)->Close();
  // After Close, TryAccept fails with ErrClosed instead of returning null.
  auto closed = (*ln)->TryAccept();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().Is(ErrClosed()));
}

TEST(Pipe, SecondServerIsRefusedAndCloseWakesAccept) {
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  // flock conflicts between separate opens even within one process, so the first listener's lock
  // refuses this one.
  auto second = Listener::Listen(PipePath(root.path()));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Text(), "listen " + PipePath(root.path()) + ": another server is listening");
  // The first still owns the name.
  std::jthread client([&] { EXPECT_TRUE(Dial(PipePath(root.path()))); });
  EXPECT_TRUE((*ln)->Accept());
  std::jthread closer([&] {
    // The delay lets Accept most likely be blocked in poll already; the wake pipe written by Close
    // ends that wait.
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
  // TryAccept switches the socket back to non-blocking, so with nothing waiting it returns null at
  // once.
  auto none = (*ln)->TryAccept();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  std::jthread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (*ln)->Close();
  });
  // Close shuts the socket down, which ends a blocking accept4 already under way.
  auto closed = (*ln)->WaitAccept();
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().Is(ErrClosed()));
}

// A wait with a time limit ends empty when it passes, takes a client that
// comes within it, and a wait without one waits on.
TEST(Pipe, WaitAcceptEndsAtItsLimit) {
  using namespace std::chrono_literals;
  const TempDir root("ostrel-pipe");
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln);
  const auto t0 = std::chrono::steady_clock::now();
  auto none = (*ln)->WaitAccept(50ms);
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_FALSE(*none);
  // The 50 ms limit goes into SO_RCVTIMEO; the check allows 10 ms of slack.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 40ms);
  {
    std::jthread client([&] {
      std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(Dial(PipePath(root.path())));
    });
    // The client dials after 20 ms, well inside the 10 s limit.
    auto got = (*ln)->WaitAccept(10s);
    ASSERT_TRUE(got && *got);
  }
  std::jthread late([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(Dial(PipePath(root.path())));
  });
  // No limit resets SO_RCVTIMEO to zero, so the wait has no timeout and takes the client that
  // dials after 100 ms.
  auto got = (*ln)->WaitAccept();
  ASSERT_TRUE(got && *got);
}

TEST(Pipe, StaleSocketIsReplacedAndForeignFolderRefused) {
  const TempDir root("ostrel-pipe");
  { auto ln = Listener::Listen(PipePath(root.path())); }
  // Leave a dead socket file behind, as a crashed service would.
  auto ln2 = Listener::Listen(PipePath(root.path()));
  // Success shows that the first listener, once destroyed, no longer holds the lock or a live
  // socket.
  ASSERT_TRUE(ln2);
  ln2->reset();
  // A world-writable directory owned by this user is set back to 0755 instead of refused.
  ASSERT_EQ(chmod((root.path() + "/run/ostrel").c_str(), 0777), 0);
  EXPECT_TRUE(Listener::Listen(PipePath(root.path())));  // modes of our own folder are repaired
  std::filesystem::remove_all(root.path() + "/run/ostrel");
  std::filesystem::create_directories(root.path() + "/elsewhere");
  // lstat sees the symlink itself, not a directory, so Listen fails even though the target is
  // ours.
  std::filesystem::create_directory_symlink(root.path() + "/elsewhere", root.path() + "/run/ostrel");
  EXPECT_FALSE(Listener::Listen(PipePath(root.path())));
}

TEST(Pipe, ServerStillStartingHoldsTheName) {
  // A server between taking the name and listening has no live socket yet;
  // a second one must not take the name from under it.
  const TempDir root("ostrel-pipe");
  std::filesystem::create_directories(root.path() + "/run/ostrel");
  // Holds the lock as a server would before binding, with no socket file present.
  const int lock = open(LockPath(PipePath(root.path())).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  // Listen fails on the lock alone, since the Dial probe finds no socket.
  EXPECT_FALSE(Listener::Listen(PipePath(root.path())));
  close(lock);
  // Once the lock is released, the same path listens normally.
  auto ln = Listener::Listen(PipePath(root.path()));
  ASSERT_TRUE(ln) << ln.error().Text();
}

}  // namespace
}  // namespace ostrel::platform::pipe
