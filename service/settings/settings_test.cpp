/*
 * Checks Load and Save against a fresh temporary directory per test. The test binary defines its
 * own fsync, which records each call's target path, whether it was a directory and, for a
 * directory, the settings.json text at that moment, then makes the real system call. The fixture's
 * helpers write, read and list the directory, so each test can check both the returned values and
 * that no stray files remain.
 */
#include "service/settings/settings.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

// Every fsync of this program, with what it synced and, for a folder, the
// settings file it held at that moment: Save's own calls resolve to this
// definition before the C library's.
namespace {
// One recorded fsync call; Syncs() keeps these in call order until a test clears it.
struct SyncSeen {
  std::string path;
  bool folder = false;
  std::string settingsText;  // of <folder>/settings.json when a folder was synced
};
// A function-local static is built on its first call, so the record exists whenever fsync first
// runs.
std::vector<SyncSeen>& Syncs() {
  static std::vector<SyncSeen> seen;
  return seen;
}
}  // namespace

extern "C" int fsync(int fd) {
  SyncSeen s;
  std::error_code ec;
  // /proc/self/fd/<fd> links to the opened file, which gives the name of the temporary file Save
  // created; on error the path stays empty.
  s.path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
  struct stat st {};
  s.folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (s.folder) {
    // Reading settings.json at the moment the folder is synced shows whether the rename has
    // already taken place.
    std::ifstream in(s.path + "/settings.json", std::ios::binary);
    s.settingsText.assign(std::istreambuf_iterator<char>(in), {});
  }
  Syncs().push_back(std::move(s));
  // Goes straight to the kernel, because calling fsync here would recurse into this definition.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace ostrel::settings {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:

  // Replaces path_ with exactly these bytes, opened in binary so nothing is translated.
  void Write(const std::string& data) { std::ofstream(path_, std::ios::binary) << data; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Sorted so comparisons with expected lists do not depend on directory order.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before dir_ and path_, which are initialised from it in declaration order.
  ostrel::testing::TempDir tmp_{"settings-test"};
  fs::path dir_ = tmp_.path();
  std::string path_ = (dir_ / "settings.json").string();
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndWritesNothing) {
  const Loaded l = Load(path_);
  EXPECT_EQ(l.settings, (Settings{true, true}));
  EXPECT_FALSE(l.error.has_value());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(SettingsTest, ReadsAnyObject) {
  struct Case {
    std::string text;
    Settings want;
  };
  // Expected: absent keys default to true, a null document gives the defaults, unknown keys are
  // ignored, key names are case-sensitive, a null value counts as absent, and a repeated key takes
  // its last value.
  for (const Case& c : std::vector<Case>{
           {R"({"killSwitch": false})", {false, true}},
           {"{}", {true, true}},
           {"null", {true, true}},
           {R"({"allowLan": false, "other": [1, 2]})", {true, false}},
           {R"({"KILLSWITCH": false, "allowLan": null})", {false, true}},
           {R"({"killSwitch": false, "killSwitch": true, "allowLan": false})", {true, false}},
           {"{\n  \"killSwitch\": false,\n  \"allowLan\": false\n}\n", {false, false}},
       }) {
    Write(c.text);
    const Loaded l = Load(path_);
    EXPECT_EQ(l.settings, c.want) << c.text;
    EXPECT_FALSE(l.error.has_value()) << c.text;
  }
}

TEST_F(SettingsTest, CorruptFileGivesDefaultsWithAnError) {
  // Each case is not JSON, not an object, has a value of the wrong type or has trailing text; ""
  // is included, so an empty file is corrupt rather than missing.
  for (const std::string text : {"{", "", "[]", R"({"killSwitch": "no", "allowLan": false})",
                                 R"({"killSwitch": false} x)", "\"on\""}) {
    Write(text);
    const Loaded l = Load(path_);
    EXPECT_EQ(l.settings, (Settings{true, true})) << text;
    EXPECT_TRUE(l.error.has_value()) << text;
  }
}

TEST_F(SettingsTest, UnreadableFileGivesDefaultsWithAnError) {
  // A directory at the file's path makes reading fail with something other than a missing file, so
  // Load reports an error.
  fs::create_directories(path_);
  const Loaded l = Load(path_);
  EXPECT_EQ(l.settings, (Settings{true, true}));
  EXPECT_TRUE(l.error.has_value());
}

TEST_F(SettingsTest, SaveWritesExactBytesAndNothingElse) {
  ASSERT_TRUE(Save(path_, {false, true}).has_value());
  EXPECT_EQ(Read(), "{\n  \"killSwitch\": false,\n  \"allowLan\": true\n}\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.json"});
  for (const Settings s : {Settings{true, true}, Settings{true, false}, Settings{false, false}}) {
    ASSERT_TRUE(Save(path_, s).has_value());
    EXPECT_EQ(Load(path_).settings, s);
    EXPECT_EQ(Read(), Encode(s));
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.json"});
}

// The atomic replace: the new file's bytes are synced before the rename,
// and the folder after it, so the rename itself survives a power loss.
TEST_F(SettingsTest, SaveSyncsTheFileThenItsFolderAfterTheRename) {
  ASSERT_TRUE(Save(path_, {true, true}).has_value());
  for (const Settings s : {Settings{false, true}, Settings{false, false}}) {
    // Cleared before each save so only that save's calls are counted, not those of the initial
    // Save.
    Syncs().clear();
    ASSERT_TRUE(Save(path_, s).has_value());
    // Exactly two calls: the temporary file first, then the directory.
    ASSERT_EQ(Syncs().size(), 2u);
    EXPECT_FALSE(Syncs()[0].folder);
    EXPECT_EQ(fs::path(Syncs()[0].path).parent_path(), fs::canonical(dir_));
    EXPECT_NE(Syncs()[0].path, fs::canonical(path_).string()) << "the temporary file, not the old one";
    EXPECT_TRUE(Syncs()[1].folder);
    EXPECT_EQ(Syncs()[1].path, fs::canonical(dir_).string());
    EXPECT_EQ(Syncs()[1].settingsText, Encode(s)) << "the folder is synced after the rename";
  }
}

TEST_F(SettingsTest, FailedWriteLeavesOldFileAndNoTemporary) {
  ASSERT_TRUE(Save(path_, {false, false}).has_value());
  const std::string before = Read();
  // A file-size limit makes the write itself fail (EFBIG), even for root.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Eight bytes is shorter than any Encode output, so the write gets EFBIG; SIGXFSZ is ignored so
  // the process receives the error instead of being killed.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status s = Save(path_, {true, true});
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(s.has_value());
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsTest, FailedRenameLeavesNoTemporary) {
  // A non-empty directory at path_ makes the rename fail; the listing then shows that Save removed
  // its temporary file.
  fs::create_directories(fs::path(path_) / "occupied");  // a directory where the file belongs
  EXPECT_FALSE(Save(path_, {true, true}).has_value());
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(SettingsTest, StaleTemporariesAreRemovedAndNothingElse) {
  const std::string dir = fs::path(path_).parent_path();
  // Both names have the prefix, exactly six characters and the suffix. Each kept name breaks one
  // rule: too short, no leading dot, an extra extension, or unrelated. There is also a matching
  // directory.
  for (const char* name : {".settings-aB3x9Z.tmp", ".settings-000000.tmp"}) std::ofstream(dir + "/" + name) << "{";
  const std::vector<std::string> kept = {".settings-abc.tmp", "settings-aB3x9Z.tmp", ".settings-aB3x9Z.tmp.bak",
                                         "service.log"};
  for (const auto& name : kept) std::ofstream(dir + "/" + name) << "x";
  fs::create_directory(dir + "/.settings-dir123.tmp");
  // The settings.json that Save writes here must also survive the cleanup.
  ASSERT_TRUE(Save(path_, Settings{false, true}));

  EXPECT_EQ(RemoveStaleTemporaries(dir), 2);
  std::vector<std::string> want = kept;
  want.push_back(".settings-dir123.tmp");
  want.push_back(fs::path(path_).filename());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(), want);
  // A directory that does not exist gives 0 rather than an error.
  EXPECT_EQ(RemoveStaleTemporaries(dir + "/missing"), 0);
}

TEST_F(SettingsTest, MissingFolderFails) {
  EXPECT_FALSE(Save((dir_ / "nope" / "settings.json").string(), {true, true}).has_value());
}

}  // namespace
}  // namespace ostrel::settings
