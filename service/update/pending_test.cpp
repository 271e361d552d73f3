/*
 * Tests the pending-relaunch record and its helpers: RFC 3339 times and their range, writing
 * pending.json and taking it exactly once, the reasons a record is refused, cleaning the updates
 * directory, the signer check, and random hex. The UpdatesDir fixture gives each test a fresh
 * temporary directory. TakePending is expected to delete pending.json whether it accepts the
 * record or refuses it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"
#include "service/update/update.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

// Builds an exact UTC instant: whole days via sys_days, plus the time of day and the nanoseconds.
// The 1 ns case below shows that WallTime keeps nanoseconds.
WallTime At(int y, unsigned mo, unsigned d, int h, int mi, int s, long ns = 0) {
  return time_point_cast<WallTime::duration>(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) +
                                             seconds(s) + nanoseconds(ns));
}

class UpdatesDir : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Session 3, expected build 450 from build 449. Only CreatedAt varies, so the cases below differ
  // in age alone.
  Pending Record(std::optional<WallTime> created) const { return Pending{3, "0123456789abcdef", "1.2.3", 450, 449, "Ostrel-Setup-450-0123456789abcdef.exe", created}; }
  // tmp_ is declared before dir_, so the directory exists when dir_ is initialised from its path.
  ostrel::testing::TempDir tmp_{"ostrel-pend"};
  std::string dir_ = tmp_.path();
};

// Trailing zeros are dropped (120000000 ns prints as .12). Whole seconds print no fraction. With
// nanos false the fraction is cut, not rounded (999999999 ns still prints :09). Parsing applies
// the offset and gives UTC.
TEST(Times, Rfc3339) {
  EXPECT_EQ(FormatTime(At(2024, 5, 6, 7, 8, 9, 120000000), true), "2024-05-06T07:08:09.12Z");
  EXPECT_EQ(FormatTime(At(2024, 5, 6, 7, 8, 9, 1), true), "2024-05-06T07:08:09.000000001Z");
  EXPECT_EQ(FormatTime(At(2024, 5, 6, 7, 8, 9), true), "2024-05-06T07:08:09Z");
  EXPECT_EQ(FormatTime(At(2024, 5, 6, 7, 8, 9, 999999999), false), "2024-05-06T07:08:09Z");
  EXPECT_EQ(*ParseTime("2024-05-06T07:08:09.12Z"), At(2024, 5, 6, 7, 8, 9, 120000000));
  EXPECT_EQ(*ParseTime("2024-05-06T09:08:09+02:00"), At(2024, 5, 6, 7, 8, 9));
  for (const char* bad : {"2024-05-06 07:08:09Z", "2024-13-06T07:08:09Z", "2024-05-06T07:08:09", "2024-05-06T07:08:09.Z",
                          "0001-01-01T00:00:00Z", "yesterday"}) {
    EXPECT_FALSE(ParseTime(bad)) << bad;
  }
}

// The range is checked on the UTC instant, after the offset. 2200-12-31T23:59:59.999999999+23:59
// is earlier in UTC and fits. The same text with -23:59 lands in 2201 and is refused.
// 1700-01-01T00:00:00+00:01 falls into 1699.
TEST(Times, RangeHoldsAfterTheOffset) {
  // What is read is written back in UTC, and must read again.
  for (const char* edge : {"2200-12-31T23:59:59.999999999Z", "2200-12-31T23:59:59.999999999+23:59",
                           "1700-01-01T00:00:00Z", "1700-01-01T00:00:00-23:59", "2201-01-01T00:00:00+00:01",
                           "1699-12-31T23:59:00-00:01"}) {
    auto t = ParseTime(edge);
    ASSERT_TRUE(t) << edge;
    const std::string written = FormatTime(*t, true);
    auto again = ParseTime(written);
    ASSERT_TRUE(again) << edge << " written as " << written;
    EXPECT_EQ(*again, *t) << edge;
  }
  for (const char* outside : {"2200-12-31T23:59:59.999999999-23:59", "2200-12-31T23:00:00-01:00",
                              "1700-01-01T00:00:00+00:01", "2201-01-01T00:00:00Z", "1699-12-31T23:59:59Z",
                              "9999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(ParseTime(outside)) << outside;
  }
}

// The time read back keeps its 500 ns. A second take finds no file and returns an empty reason,
// which is how "no file" differs from a refusal.
TEST_F(UpdatesDir, PendingIsTakenOnce) {
  const WallTime now = At(2024, 5, 6, 7, 8, 9, 500);
  ASSERT_TRUE(writePending(Path("pending.json"), Record(now - 30min)));
  EXPECT_FALSE(fs::exists(Path("pending.json.tmp")));
  auto t = TakePending(dir_, 450, now);
  EXPECT_TRUE(t.valid) << t.reason;
  EXPECT_EQ(t.reason, "");
  ASSERT_TRUE(t.record);
  EXPECT_EQ(t.record->SessionID, 3u);
  EXPECT_EQ(t.record->Nonce, "0123456789abcdef");
  EXPECT_EQ(t.record->ExpectBuild, 450);
  EXPECT_EQ(t.record->FromBuild, 449);
  EXPECT_EQ(t.record->Setup, "Ostrel-Setup-450-0123456789abcdef.exe");
  EXPECT_EQ(t.record->CreatedAt, now - 30min);
  EXPECT_FALSE(fs::exists(Path("pending.json")));

  auto again = TakePending(dir_, 450, now);
  EXPECT_FALSE(again.valid);
  EXPECT_FALSE(again.record);
  EXPECT_EQ(again.reason, "");
}

// Age counts both ways, with inclusive limits: 1 hour old and 5 minutes ahead are fresh, while 61
// minutes old and 6 ahead are stale. A missing time reports 0001-01-01T00:00:00Z. A session id of
// -1 cannot fit uint32_t, so it counts as corrupt.
TEST_F(UpdatesDir, PendingRefusals) {
  const WallTime now = At(2024, 5, 6, 7, 8, 9);
  struct Case {
    std::string name;
    std::function<void()> write;
    int64_t installed;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"61 minutes old", [&] { writePending(Path("pending.json"), Record(now - 61min)); }, 450,
       "pending relaunch from 2024-05-06T06:07:09Z is stale"},
      {"6 minutes ahead", [&] { writePending(Path("pending.json"), Record(now + 6min)); }, 450,
       "pending relaunch from 2024-05-06T07:14:09Z is stale"},
      {"no time", [&] { std::ofstream(Path("pending.json")) << R"({"expectBuild":450})"; }, 450,
       "pending relaunch from 0001-01-01T00:00:00Z is stale"},
      {"no time, written back", [&] { writePending(Path("pending.json"), Record(std::nullopt)); }, 450,
       "pending relaunch from 0001-01-01T00:00:00Z is stale"},
      {"other build", [&] { writePending(Path("pending.json"), Record(now - 1min)); }, 451,
       "installed build 451, update promised 450"},
      {"corrupt", [&] { std::ofstream(Path("pending.json")) << "{\"sessionId\":"; }, 450, "pending.json is corrupt"},
      {"session out of range", [&] { std::ofstream(Path("pending.json")) << R"({"sessionId":-1})"; }, 450,
       "pending.json is corrupt"},
  };
  for (const auto& c : cases) {
    c.write();
    auto t = TakePending(dir_, c.installed, now);
    EXPECT_FALSE(t.valid) << c.name;
    EXPECT_EQ(t.reason, c.reason) << c.name;
    EXPECT_FALSE(fs::exists(Path("pending.json"))) << c.name;
  }
  // The edges themselves are fresh.
  writePending(Path("pending.json"), Record(now - 1h));
  EXPECT_TRUE(TakePending(dir_, 450, now).valid);
  writePending(Path("pending.json"), Record(now + 5min));
  EXPECT_TRUE(TakePending(dir_, 450, now).valid);
}

// Setup copies other than the kept one go with their .sig files, and so does install-449.log at 8
// days. The upper-case .EXE, a folder, pending.json, the 6-day log and unrelated files stay. An
// empty keep removes the 451 copy too.
TEST_F(UpdatesDir, CleanDirKeepsAllButOldCopiesAndLogs) {
  const WallTime now = WallTime::clock::now();
  // Sets access and modification times to now minus age, in whole seconds, so CleanDir sees a
  // controlled age.
  auto touch = [&](const std::string& name, std::chrono::seconds age) {
    std::ofstream(Path(name)) << "x";
    const auto t = time_point_cast<seconds>(now - age).time_since_epoch().count();
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, Path(name).c_str(), ts, 0);
  };
  touch("Ostrel-Setup-450-aaaa.exe", 0s);
  touch("Ostrel-Setup-450-aaaa.exe.sig", 0s);
  touch("Ostrel-Setup-451-bbbb.exe", 0s);
  touch("Ostrel-Setup-451-bbbb.exe.sig", 0s);
  touch("Ostrel-Setup-old.EXE", 0s);  // other case: not ours
  touch("pending.json", 30 * 24h);
  touch("install-450.log", 6 * 24h);
  touch("install-449.log", 8 * 24h);
  touch("notes.txt", 30 * 24h);
  fs::create_directory(Path("Ostrel-Setup-dir.exe"));
  CleanDir(dir_, "Ostrel-Setup-451-bbbb.exe", now);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Ostrel-Setup-451-bbbb.exe", "Ostrel-Setup-451-bbbb.exe.sig",
                                             "Ostrel-Setup-dir.exe", "Ostrel-Setup-old.EXE", "install-450.log",
                                             "notes.txt", "pending.json"}));
  CleanDir(dir_, "", now);
  EXPECT_FALSE(fs::exists(Path("Ostrel-Setup-451-bbbb.exe")));
  CleanDir(dir_ + "/absent", "", now);  // nothing to do, no failure
}

// The pinned organisation needs code signing and must be the only organisation. A partner passes
// only through an extra subject whose non-empty fields all match and which names an organisation
// or a common name. A second country fails a subject that names a country.
TEST(SignerAllowed, Table) {
  const Certificate pinned{"CN=Ostrel Ltd,O=Ostrel Ltd", {"Ostrel Ltd"}, "Ostrel Ltd", {"DE"}, true};
  Certificate noUsage = pinned;
  noUsage.CodeSigning = false;
  Certificate twoOrgs = pinned;
  twoOrgs.Organization = {"Ostrel Ltd", "Other"};
  const Certificate partner{"CN=Build,O=Partner,C=FR", {"Partner"}, "Build", {"FR"}, true};
  Certificate partnerTwoCountries = partner;
  partnerTwoCountries.Country = {"FR", "DE"};
  EXPECT_TRUE(SignerAllowed(&pinned, {}));
  EXPECT_FALSE(SignerAllowed(nullptr, {}));
  EXPECT_FALSE(SignerAllowed(&noUsage, {}));
  EXPECT_FALSE(SignerAllowed(&twoOrgs, {}));
  EXPECT_FALSE(SignerAllowed(&partner, {}));
  EXPECT_TRUE(SignerAllowed(&partner, {{"Partner", "", ""}}));
  EXPECT_TRUE(SignerAllowed(&partner, {{"", "Build", "FR"}}));
  EXPECT_FALSE(SignerAllowed(&partner, {{"Partner", "Other", ""}}));
  EXPECT_FALSE(SignerAllowed(&partner, {{"", "", "FR"}}));  // names neither organisation nor name
  EXPECT_FALSE(SignerAllowed(&partnerTwoCountries, {{"Partner", "", "FR"}}));
  EXPECT_TRUE(SignerAllowed(&partnerTwoCountries, {{"Partner", "", ""}}));
}

// 8 bytes give 16 lower-case digits.
TEST(RandomHex, DigitsAndLength) {
  const auto a = randomHex(8), b = randomHex(8);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace ostrel::update
