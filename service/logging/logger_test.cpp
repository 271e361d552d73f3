/*
 * Tests Logger against real files in a temporary directory. A fake clock gives fixed stamps, and
 * an echo gathers every line in echoed_. The cases cover line format and file mode, rotation at
 * the size limit, an over-long line, a directory lost during rotation, tail reads across both
 * generations, close, open failure, concurrent writers and the null-logger helpers.
 */
#include "service/logging/logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace ostrel::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LoggerTest : public ::testing::Test {
 protected:

  std::unique_ptr<Logger> Open() {
    auto log = Logger::Open(path_, [this](std::string_view l) { echoed_ += l; }, clock_);
    EXPECT_TRUE(log.has_value()) << (log ? "" : log.error().Text());
    return log ? std::move(*log) : nullptr;
  }

  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const std::string& p, const std::string& data) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
  }

  ostrel::testing::TempDir tmp_{"logger-test"};
  fs::path dir_ = tmp_.path();
  std::string path_ = (dir_ / "service.log").string();
  std::string echoed_;
  FakeClock clock_;  // 2027-01-15T08:00:00Z
};

TEST_F(LoggerTest, LineFormat) {
  auto log = Open();
  // The 7.999 ms part must print as ".007".
  clock_.Advance(61s + 7999us);  // milliseconds truncated, not rounded
  log->Print("a\nb\n");
  log->Printf("pipe: rejected client ({}) {}\r\n\r\n", "x", 3);
  log->Print("cr\rinside\nnext");
  const std::string want =
      "2027-01-15T08:01:01.007Z a | b\n"
      "2027-01-15T08:01:01.007Z pipe: rejected client (x) 3\n"
      "2027-01-15T08:01:01.007Z cr\rinside | next\n";
  EXPECT_EQ(Read(path_), want);
  EXPECT_EQ(echoed_, want);

  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggerTest, RotatesWhenALineWouldPassTheLimit) {
  // The file starts 10 bytes short of the limit. The 36-byte line (24-byte stamp, space, 10
  // characters, line feed) therefore forces a rotation that replaces the older generation.
  const std::string full(Logger::kMaxSize - 10, 'o');
  Write(path_, full);
  Write(path_ + ".1", "older generation\n");
  auto log = Open();
  log->Print("0123456789");
  const std::string line = "2027-01-15T08:00:00.000Z 0123456789\n";
  EXPECT_EQ(Read(path_ + ".1"), full);
  EXPECT_EQ(Read(path_), line);
  log->Print("0123456789");  // fits: no second rotation
  EXPECT_EQ(Read(path_), line + line);
  EXPECT_EQ(Read(path_ + ".1"), full);
}

TEST_F(LoggerTest, OverlongLineGoesWholeIntoAnEmptyFile) {
  auto log = Open();
  const std::string big(Logger::kMaxSize + 100, 'x');
  log->Print(big);
  // 25 covers the stamp and its space, and 1 covers the line feed.
  EXPECT_EQ(fs::file_size(path_), 25 + big.size() + 1);
  EXPECT_FALSE(fs::exists(path_ + ".1"));
  log->Print("after");
  // The next line sees a nonzero size already past the limit, so the big line moves to ".1".
  EXPECT_EQ(fs::file_size(path_ + ".1"), 25 + big.size() + 1);
  EXPECT_EQ(Read(path_), "2027-01-15T08:00:00.000Z after\n");
}

TEST_F(LoggerTest, FailedReopenLeavesOnlyTheEcho) {
  const std::string sub = (dir_ / "gone").string();
  fs::create_directories(sub);
  path_ = sub + "/service.log";
  Write(path_, std::string(Logger::kMaxSize - 5, 'o'));
  auto log = Open();
  // With the directory gone, the rotation's rename and reopen both fail, and fd_ stays at -1.
  fs::remove_all(sub);
  log->Print("rotate into nothing");
  fs::create_directories(sub);
  log->Print("still nothing");  // no second attempt to reopen
  // Recreating the directory does not bring the file back, because the logger never reopens.
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_NE(echoed_.find("rotate into nothing"), std::string::npos);
  EXPECT_NE(echoed_.find("still nothing"), std::string::npos);
  EXPECT_TRUE(log->Close().has_value());
}

TEST_F(LoggerTest, Tail) {
  auto log = Open();
  Write(path_ + ".1", "x\ny\n");
  Write(path_, "z\n");
  EXPECT_EQ(log->Tail(3), "x\ny\nz\n");
  EXPECT_EQ(log->Tail(2), "y\nz\n");
  EXPECT_EQ(log->Tail(500), "x\ny\nz\n");
  EXPECT_EQ(log->Tail(0), "");
  EXPECT_EQ(log->Tail(-1), "");

  fs::remove(path_ + ".1");
  EXPECT_EQ(log->Tail(3), "z\n");

  Write(path_, "p\r\n\nq");  // CR dropped, empty line kept, last line without LF
  EXPECT_EQ(log->Tail(5), "p\n\nq\n");

  Write(path_, "");
  EXPECT_EQ(log->Tail(5), "");
}

TEST_F(LoggerTest, TailStopsAFileAtAnOverlongLine) {
  auto log = Open();
  // The middle line is 1 MiB plus 1 byte, past the tail's line limit. Reading ".1" stops after "a"
  // and loses "b", while the current file still supplies "z".
  Write(path_ + ".1", "a\n" + std::string((1 << 20) + 1, 'l') + "\nb\n");
  Write(path_, "z\n");
  EXPECT_EQ(log->Tail(10), "a\nz\n");
}

TEST_F(LoggerTest, CloseThenEchoOnly) {
  auto log = Open();
  log->Print("one");
  ASSERT_TRUE(log->Close().has_value());
  log->Print("two");
  EXPECT_TRUE(log->Close().has_value());
  EXPECT_EQ(Read(path_), "2027-01-15T08:00:00.000Z one\n");
  EXPECT_NE(echoed_.find("two"), std::string::npos);
}

TEST_F(LoggerTest, OpenFailure) {
  // The parent directory does not exist, so open fails.
  EXPECT_FALSE(Logger::Open((dir_ / "missing" / "service.log").string()).has_value());
}

TEST_F(LoggerTest, ConcurrentLinesNeverInterleave) {
  auto log = Open();
  constexpr int kThreads = 4, kLines = 500;
  {
    // The jthreads join when this block ends, so the file is complete before it is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; t++) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; i++) log->Printf("worker {} line {} {}", t, i, std::string(100, 'a' + t));
      });
    }
  }
  std::istringstream in(Read(path_));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    int t = -1, i = -1;
    // Offset 25 skips the stamp and the space after it.
    ASSERT_EQ(std::sscanf(line.c_str() + 25, "worker %d line %d", &t, &i), 2) << line;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Comparing the whole line catches any line mixed from two writers.
    ASSERT_EQ(line.substr(25), fmt::format("worker {} line {} {}", t, i, std::string(100, 'a' + t)));
    count++;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(LoggerNull, AbsentLoggerAcceptsCalls) {
  Logger* none = nullptr;
  Printf(none, "x {}", 1);
  Print(none, "y");
  EXPECT_EQ(Tail(none, 10), "");
}

}  // namespace
}  // namespace ostrel::logging
