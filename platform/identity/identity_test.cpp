/*
 * Exercises the identity helpers against the real kernel: socket peer credentials, the openers'
 * refusal rules, impersonated opens (root only, skipped otherwise), session lookup from a runtime
 * directory under a temporary root, environment filtering, and detached starts whose children
 * write what they observe into a file. The TempDir fixture gives each test a fresh directory, and
 * Put creates files in it with a chosen mode and, when root, owner. Detached children are observed
 * through AwaitFile, because StartDetachedAs returns only a pid.
 */
#include "platform/identity/identity.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/testing/read_file.h"
#include "common/testing/temp_dir.h"

namespace ostrel::platform::identity {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ids the root-only tests impersonate and give files to through Put.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kOtherGroup = 4242;  // a group nobody belongs to

using ostrel::testing::ReadAll;

class TempDir : public ::testing::Test {
 protected:
  // Lets a user other than the owner enter the directory, so only each file's own mode decides
  // whether it opens.
  void SetUp() override { ::chmod(dir_.c_str(), 0755); }
  // Writes data, sets the mode, and changes the owner only as root; otherwise uid and gid are
  // ignored and the file stays the test user's.
  std::string Put(const std::string& name, const std::string& data, mode_t mode, uid_t uid, gid_t gid) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << data;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
    }
    return path;
  }
  ostrel::testing::TempDir tmp_{"ostrel-id"};
  std::string dir_ = tmp_.path();
};

TEST(PeerIdentity, ReportsTheConnectingProcess) {
  int sv[2];
  // The peer of one end is this same process, so every field must equal the test's own pid, uid,
  // gid and groups.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto id = PeerIdentity(sv[0]);
  ::close(sv[0]);
  ::close(sv[1]);
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_EQ(id->pid, ::getpid());
  EXPECT_EQ(id->uid, ::getuid());
  EXPECT_EQ(id->gid, ::getgid());
  std::vector<gid_t> own(static_cast<size_t>(::getgroups(0, nullptr)));
  ::getgroups(static_cast<int>(own.size()), own.data());
  EXPECT_EQ(id->groups, own);

  auto groups = ProcessGroups(::getpid(), ::getuid());
  ASSERT_TRUE(groups) << groups.error().Text();
  EXPECT_EQ(*groups, own);
  // Own pid with a uid it does not run as fails the Uid: check; -1 is no socket, so getsockopt
  // fails.
  EXPECT_FALSE(ProcessGroups(::getpid(), ::getuid() + 1));
  EXPECT_FALSE(PeerIdentity(-1));
}

// The real opener against the kernel's own checks: run as root.
TEST_F(TempDir, ClientOpenerUsesTheClientsRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another identity";
  ClientOpener opener;
  // OpenRead reads only the uid, gid and groups, so the pid of 1 is never used.
  const Identity nobody{1, kNobody, kNogroup, {}};
  const Identity nobodyInGroup{1, kNobody, kNogroup, {kOtherGroup}};

  // The service could read it; the client may not.
  const auto secret = Put("secret.exe", "root only", 0600, 0, 0);
  // Root-owned 0600: the service could read it, but nobody gets EACCES, whose text the error
  // carries.
  auto r = opener.OpenRead(nobody, secret);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("Permission denied"), std::string::npos) << r.error().Text();

  // The client's own file, and a file its supplementary group may read.
  const auto own = Put("own.exe", "mine", 0600, kNobody, kNogroup);
  r = opener.OpenRead(nobody, own);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(ReadAll(r->get()), "mine");
  // 0640 owned by root and kOtherGroup: readable only through that supplementary group, so the
  // same uid without it is refused.
  const auto shared = Put("group.exe", "shared", 0640, 0, kOtherGroup);
  EXPECT_TRUE(opener.OpenRead(nobodyInGroup, shared));
  EXPECT_FALSE(opener.OpenRead(nobody, shared));

  // A readable file behind a folder the client may not enter.
  fs::create_directory(dir_ + "/private");
  ::chmod((dir_ + "/private").c_str(), 0700);
  std::ofstream(dir_ + "/private/setup.exe") << "x";
  ::chmod((dir_ + "/private/setup.exe").c_str(), 0644);
  EXPECT_FALSE(opener.OpenRead(nobody, dir_ + "/private/setup.exe"));
  // Nor through the service's own folders: /proc's links to them would
  // skip the folder's check.
  const int held = ::open((dir_ + "/private").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string cwd = fs::current_path();
  ASSERT_EQ(::fchdir(held), 0);
  for (const std::string& via : {fmt::format("/proc/self/fd/{}/setup.exe", held), std::string("/proc/self/cwd/setup.exe"),
                                 fmt::format("/proc/{}/cwd/setup.exe", ::getpid())}) {
    EXPECT_FALSE(opener.OpenRead(nobody, via)) << via;
  }
  // The working directory is restored so later tests resolve relative paths as before.
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  ::close(held);

  // The service's own identity is back afterwards: it still reads everything.
  std::ifstream again(secret);
  std::string text;
  std::getline(again, text);
  EXPECT_EQ(text, "root only");
}

TEST_F(TempDir, OpenersRefuseAnythingButRegularFiles) {
  ClientOpener real;
  FakeOpener fake;
  // The caller itself, so only the file's kind can cause a refusal.
  const Identity self{::getpid(), ::geteuid(), ::getegid(), {}};
  for (FileOpener* opener : std::vector<FileOpener*>{&real, &fake}) {
    // A directory and /dev/null both open read-only and must be refused by CheckRegular with
    // exactly this text; an absent path fails in the open itself.
    for (const std::string& path : {dir_, std::string("/dev/null")}) {
      auto r = opener->OpenRead(self, path);
      ASSERT_FALSE(r) << path;
      EXPECT_EQ(r.error().Text(), "not a regular file");
    }
    EXPECT_FALSE(opener->OpenRead(self, dir_ + "/absent"));
  }
  // A FIFO would block a plain open until someone writes to it; a link
  // is refused even when it points at a readable file.
  const auto target = Put("setup.exe", "bytes", 0644, ::geteuid(), ::getegid());
  // Because the open is non-blocking, the FIFO returns at once and is then refused; a blocking
  // open would hang the test here.
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.exe").c_str(), 0644), 0);
  fs::create_symlink(target, dir_ + "/link.exe");
  for (FileOpener* opener : std::vector<FileOpener*>{&real, &fake}) {
    auto r = opener->OpenRead(self, dir_ + "/fifo.exe");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "not a regular file");
    // Refused by O_NOFOLLOW although the target itself opens on the next line.
    EXPECT_FALSE(opener->OpenRead(self, dir_ + "/link.exe"));
    EXPECT_TRUE(opener->OpenRead(self, target));
  }
}

TEST_F(TempDir, FakeOpenerRefusesWhatItIsTold) {
  FakeOpener fake;
  const auto path = Put("setup.exe", "bytes", 0644, ::geteuid(), ::getegid());
  // Denial is keyed by the exact uid and path, so uid kNobody + 1 still opens the file, and seen
  // counts both calls.
  fake.denied.insert({kNobody, path});
  EXPECT_FALSE(fake.OpenRead(Identity{1, kNobody, kNogroup, {}}, path));
  auto r = fake.OpenRead(Identity{1, kNobody + 1, kNogroup, {}}, path);
  ASSERT_TRUE(r);
  EXPECT_EQ(ReadAll(r->get()), "bytes");
  EXPECT_EQ(fake.seen.size(), 2u);
}

TEST_F(TempDir, SessionUserNeedsASignedInUser) {
  const uid_t me = ::geteuid();
  // Fails before the runtime directory exists.
  auto none = SessionUser(dir_, me);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().Text().find("no user is signed in"), std::string::npos);
  // Created by the test process, so the directory's owner is the euid SessionUser checks.
  fs::create_directories(RuntimeDir(dir_, me));
  auto user = SessionUser(dir_, me);
  ASSERT_TRUE(user) << user.error().Text();
  EXPECT_EQ(user->uid, me);
  EXPECT_FALSE(user->name.empty());

  // Empty regular files are enough, since Exists only stats names. With no wayland-0 present, the
  // probe stops at wayland-1.
  std::ofstream(RuntimeDir(dir_, me) + "/bus") << "";
  std::ofstream(RuntimeDir(dir_, me) + "/wayland-1") << "";
  const auto env = UserEnvironment(*user, RuntimeDir(dir_, me));
  auto has = [&](const std::string& e) { return std::find(env.begin(), env.end(), e) != env.end(); };
  EXPECT_TRUE(has("HOME=" + user->home));
  EXPECT_TRUE(has("USER=" + user->name));
  EXPECT_TRUE(has("XDG_RUNTIME_DIR=" + RuntimeDir(dir_, me)));
  EXPECT_TRUE(has("WAYLAND_DISPLAY=wayland-1"));
  EXPECT_TRUE(has("DBUS_SESSION_BUS_ADDRESS=unix:path=" + RuntimeDir(dir_, me) + "/bus"));
}

// Waits (generously) for a file a detached child writes.
std::string AwaitFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream f(path);
    std::string s((std::istreambuf_iterator<char>(f)), {});
    if (s.find("done") != std::string::npos) return s;
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

TEST_F(TempDir, StartDetachedAsRunsAsTheUserInItsOwnSession) {
  // As root the child runs as kNobody; otherwise as the test's own uid, in which case no id change
  // happens.
  auto user = LookupUser(::geteuid() == 0 ? kNobody : ::geteuid());
  ASSERT_TRUE(user) << user.error().Text();
  ::chmod(dir_.c_str(), 0777);
  const std::string out = dir_ + "/out";
  process::Spec spec;
  spec.path = "/bin/sh";
  // Prints uid, gid, HOME, field 6 of /proc/$$/stat (the session id), its pid and its working
  // directory.
  spec.args = {"-c", "echo $(id -u) $(id -g) $HOME $(cut -d' ' -f6 /proc/$$/stat) $$ $(pwd) > " + out +
                         "; echo done >> " + out};
  // The child gets exactly spec.env, so HOME shows this value, not the account's home.
  spec.env = {"HOME=/the/home"};
  spec.dir = "/";
  auto pid = StartDetachedAs(spec, &*user);
  ASSERT_TRUE(pid) << pid.error().Text();
  const auto text = AwaitFile(out);
  // uid, gid, HOME, session id (the child leads its own), pid, working folder
  EXPECT_EQ(text, fmt::format("{} {} /the/home {} {} /\ndone\n", user->uid, user->gid, *pid, *pid));

  // execve fails, and its errno comes back through the report pipe as the error text.
  spec.path = dir_ + "/absent";
  auto bad = StartDetachedAs(spec, &*user);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find("No such file"), std::string::npos);
}

TEST(SessionVariables, AreTheFourVariablesTheClientWasStartedWith) {
  process::Spec spec;
  spec.path = "/bin/sleep";
  spec.args = {"60"};
  // Only DISPLAY, XAUTHORITY and the bus address should come back: PATH and DISPLAY_EXTRA are not
  // session names, the second XAUTHORITY replaces the first in place, and the 5000-character
  // WAYLAND_DISPLAY exceeds the 4096-byte limit.
  spec.env = {"PATH=/bin", "DISPLAY=:42", "XAUTHORITY=/home/ann/.Xauthority", "DISPLAY_EXTRA=no",
              "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", "XAUTHORITY=/later/wins",
              "WAYLAND_DISPLAY=" + std::string(5000, 'w')};
  auto child = process::Start(spec);
  ASSERT_TRUE(child) << child.error().Text();
  // Until its exec the child still has this test's environment, and for a
  // moment within the exec none at all: wait until its own is readable.
  const std::string environ = fmt::format("/proc/{}/environ", child->Pid());
  // Up to 1000 tries 10 ms apart, until the text contains an entry only the child's own
  // environment has.
  for (int i = 0; i < 1000; i++) {
    std::ifstream in(environ, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("DISPLAY_EXTRA=no") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  auto vars = SessionVariables(child->Pid(), ::getuid());
  ASSERT_TRUE(vars) << vars.error().Text();
  // An over-long value is no display name; it is left out.
  EXPECT_EQ(*vars, (std::vector<std::string>{"DISPLAY=:42", "XAUTHORITY=/later/wins",
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}));
  // The same live process checked against a uid it does not run as.
  EXPECT_FALSE(SessionVariables(child->Pid(), ::getuid() + 1)) << "another user's process";
  child->Terminate();
  // After the wait its /proc entry is gone, so the first read fails.
  child->Wait();
  EXPECT_FALSE(SessionVariables(child->Pid(), ::getuid())) << "a process that is gone";
}

TEST(WithVariables, ReplacesByNameAndAddsTheRest) {
  // DISPLAYX=1 is untouched because matching includes the '='; XAUTHORITY is new and goes to the
  // end.
  EXPECT_EQ(WithVariables({"HOME=/h", "DISPLAY=:0", "DISPLAYX=1"}, {"DISPLAY=:1", "XAUTHORITY=/x"}),
            (std::vector<std::string>{"HOME=/h", "DISPLAY=:1", "DISPLAYX=1", "XAUTHORITY=/x"}));
}

TEST_F(TempDir, GroupsOnlyLeavesTheUidToTheProgramItRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another user's groups";
  auto user = LookupUser(kNobody);
  ASSERT_TRUE(user) << user.error().Text();
  ::chmod(dir_.c_str(), 0777);
  const std::string out = dir_ + "/out";
  process::Spec spec;
  spec.path = "/bin/sh";
  // Prints the real uid, the gid and the Groups: line of /proc status as one space-separated
  // string.
  spec.args = {"-c", "echo $(id -u) $(id -g) \"$(grep ^Groups: /proc/$$/status | cut -f2 | xargs)\" > " + out + "; echo done >> " + out};
  spec.dir = "/";
  auto pid = StartDetachedAs(spec, &*user, Become::GroupsOnly);
  ASSERT_TRUE(pid) << pid.error().Text();
  std::string groups;
  for (gid_t g : user->groups) groups += (groups.empty() ? "" : " ") + std::to_string(g);
  // The uid and gid stay 0 while the groups become the user's, in the order LookupUser produced
  // them.
  EXPECT_EQ(AwaitFile(out), fmt::format("0 0 {}\ndone\n", groups));
}

}  // namespace
}  // namespace ostrel::platform::identity
