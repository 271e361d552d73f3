#include "ui/foundation/freed_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace ostrel::ui {
namespace {

long residentKb() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// 32 MB freed in the middle of the heap (a small block kept after each big
// one, so the heap's top cannot shrink by itself) leave the process smaller
// once given back.
TEST(FreedMemoryTest, FreedPagesInsideTheHeapLeaveTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
#endif
  constexpr int kBlocks = 512;
  constexpr std::size_t kBlock = 64 * 1024;  // below the threshold of a mapping of its own
  std::vector<std::unique_ptr<char[]>> big, kept;
  for (int i = 0; i < kBlocks; ++i) {
    big.emplace_back(new char[kBlock]);
    for (std::size_t at = 0; at < kBlock; at += 4096) big.back()[at] = 1;
    kept.emplace_back(new char[64]);
  }
  big.clear();
  const long before = residentKb();
  returnFreedMemory();
  const long after = residentKb();
  ASSERT_GT(before, 0);
  EXPECT_LT(after, before - 16 * 1024) << before << " kB before, " << after << " kB after";
}

}  // namespace
}  // namespace ostrel::ui
