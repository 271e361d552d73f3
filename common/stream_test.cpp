/*
 * Checks BufferedReader's line slices over a StringReader with a four-byte buffer, and FdReader's
 * deadline on a pipe: an expired deadline fails with ErrTimeout, and clearing it lets reads return
 * data and then zero.
 */
#include "common/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace ostrel {
namespace {

TEST(BufferedReader, SlicesKeepReadAheadBetweenLines) {
  StringReader src("ab\ncd\nef");
  BufferedReader r(src, 4);
  auto a = r.ReadSlice('\n');
  ASSERT_TRUE(a);
  EXPECT_EQ(a->data, "ab\n");
  EXPECT_EQ(a->end, BufferedReader::SliceEnd::Delimiter);
  auto b = r.ReadSlice('\n');
  EXPECT_EQ(b->data, "cd\n");
  auto c = r.ReadSlice('\n');
  EXPECT_EQ(c->data, "ef");
  EXPECT_EQ(c->end, BufferedReader::SliceEnd::EndOfStream);
}

TEST(BufferedReader, FullBufferWithoutDelimiter) {
  StringReader src("abcdefg\n");
  // Eight bytes against a four-byte buffer: the first slice stops at "abcd" with BufferFull, and
  // the rest up to the newline comes next.
  BufferedReader r(src, 4);
  auto a = r.ReadSlice('\n');
  EXPECT_EQ(a->data, "abcd");
  EXPECT_EQ(a->end, BufferedReader::SliceEnd::BufferFull);
  EXPECT_EQ(r.ReadSlice('\n')->data, "efg\n");
}

TEST(FdReader, DeadlinePasses) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdReader r(fds[0]);
  r.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  char buf[4];
  auto got = r.Read(buf, sizeof buf);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrTimeout()));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  close(fds[1]);
  r.SetDeadline(std::nullopt);
  EXPECT_EQ(*r.Read(buf, sizeof buf), 1u);
  EXPECT_EQ(*r.Read(buf, sizeof buf), 0u);
  close(fds[0]);
}

}  // namespace
}  // namespace ostrel
