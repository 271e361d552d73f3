#include "service/host/refusal_log.h"

#include <gtest/gtest.h>

#include "service/logging/testing/recording_log.h"

namespace ostrel::host {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kOutside = "image tool outside install dir";
const std::string kGone = "client image: readlink /proc/9/exe: No such file or directory";

class RefusalLogTest : public ::testing::Test {
 protected:
  Lines Written() { return log_.Lines(); }

  logging::testing::RecordingLog log_;
  FakeClock clock_;
  RefusalLog refusals_{&log_, 10s, clock_};
};

// A flood of one user for one reason: its first refusal whole, the rest
// counted in one line per period, the periods growing while it lasts; once
// it stops, the next refusal is written whole again.
TEST_F(RefusalLogTest, RepeatsAreCountedPerPeriod) {
  for (int i = 0; i < 1000; i++) refusals_.Refused(1000, kOutside);
  EXPECT_EQ(Written(), Lines{"pipe: rejected client (" + kOutside + ")"});
  clock_.Advance(9s);
  EXPECT_EQ(refusals_.Flush(), clock_.Now() + 1s);
  EXPECT_EQ(Written().size(), 1u) << "nothing before the period ends";
  clock_.Advance(1s);
  EXPECT_FALSE(refusals_.Flush()) << "nothing counted in the next period yet";
  EXPECT_EQ(Written().back(), "pipe: rejected client (" + kOutside + "), 999 more in 10 s");
  for (int i = 0; i < 50; i++) refusals_.Refused(1000, kOutside);
  clock_.Advance(20s);
  refusals_.Flush();
  EXPECT_EQ(Written().back(), "pipe: rejected client (" + kOutside + "), 50 more in 20 s");
  clock_.Advance(40s);
  refusals_.Flush();  // nothing refused in that period: the run ends
  EXPECT_EQ(Written().size(), 3u);
  refusals_.Refused(1000, kOutside);
  EXPECT_EQ(Written().size(), 4u);
  EXPECT_EQ(Written().back(), "pipe: rejected client (" + kOutside + ")");
}

// A new reason writes the count of the old one and itself; users are
// counted apart.
TEST_F(RefusalLogTest, ReasonChangeAndUsers) {
  refusals_.Refused(1000, kOutside);
  refusals_.Refused(1000, kOutside);
  refusals_.Refused(1001, kOutside);
  clock_.Advance(2s);
  refusals_.Refused(1000, kGone);
  refusals_.Refused(1001, kOutside);
  clock_.Advance(10s);
  refusals_.Flush();
  EXPECT_EQ(Written(), (Lines{
                           "pipe: rejected client (" + kOutside + ")",
                           "pipe: rejected client (" + kOutside + ")",
                           "pipe: rejected client (" + kOutside + "), 1 more in 2 s",
                           "pipe: rejected client (" + kGone + ")",
                           "pipe: rejected client (" + kOutside + "), 1 more in 12 s",
                       }));
}

// Reasons that change all the time (a user naming each program anew) still
// write a bounded number of lines a period, and every refusal is counted.
TEST_F(RefusalLogTest, ChangingReasonsAreBoundedPerPeriod) {
  for (int i = 0; i < 10000; i++) refusals_.Refused(1000, "image tool" + std::to_string(i) + " outside install dir");
  clock_.Advance(10s);
  refusals_.Flush();
  const Lines lines = Written();
  ASSERT_LE(lines.size(), static_cast<size_t>(RefusalLog::kMostLines) + 1);
  int total = 0;
  for (const auto& line : lines) {
    const size_t more = line.find("), ");
    total += more == std::string::npos ? 1 : std::stoi(line.substr(more + 3));
  }
  EXPECT_EQ(total, 10000);
  EXPECT_NE(lines.back().find(" and others), "), std::string::npos) << lines.back();
}

// At the server's close every open count is written at once, however much
// of its period is left (the longest period included), and the counts add up.
TEST_F(RefusalLogTest, FlushAllWritesEveryOpenCount) {
  for (int i = 0; i < 300; i++) refusals_.Refused(1000, kOutside);
  for (int period = 10; period <= 320; period *= 2) {  // a flood that lasts: the period grows
    clock_.Advance(std::chrono::seconds(period));
    refusals_.Flush();
    refusals_.Refused(1000, kOutside);
  }
  for (int i = 0; i < 40; i++) refusals_.Refused(1001, kGone);
  clock_.Advance(1s);
  const size_t before = Written().size();
  refusals_.FlushAll();
  const Lines lines = Written();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before], "pipe: rejected client (" + kOutside + "), 1 more in 1 s");
  EXPECT_EQ(lines[before + 1], "pipe: rejected client (" + kGone + "), 39 more in 1 s");
  int total = 0;
  for (const auto& line : lines) {
    const size_t more = line.find("), ");
    total += more == std::string::npos ? 1 : std::stoi(line.substr(more + 3));
  }
  EXPECT_EQ(total, 300 + 6 + 40);
  refusals_.FlushAll();
  EXPECT_EQ(Written().size(), lines.size()) << "nothing open: nothing written";
  EXPECT_FALSE(refusals_.Flush());
}

}  // namespace
}  // namespace ostrel::host
