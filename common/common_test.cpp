/*
 * Tests the common helpers: wrapping keeps an error's code and sentinel identity, quoting and
 * durations are formatted in Go's style, UTF-8 is checked and trimmed, and contexts end by
 * cancellation or deadline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/context.h"
#include "common/err.h"
#include "common/text.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(Err, CodeAndIdentitySurviveWrapping) {
  const Err coded = Err::Coded("bad_request", "invalid params");
  const Err twice = Wrap(Wrap(coded, "decode"), "start");
  EXPECT_EQ(twice.Text(), "start: decode: bad_request: invalid params");
  EXPECT_EQ(twice.Code(), "bad_request");
  EXPECT_EQ(twice.CodeMessage(), "invalid params");

  const Err sentinel = Err::Sentinel("not found");
  EXPECT_TRUE(Wrap(sentinel, "lookup").Is(sentinel));
  // Identity comes from the sentinel's id pointer, not its text, so neither a plain error nor a
  // second sentinel with equal text matches.
  EXPECT_FALSE(Err("not found").Is(sentinel));
  EXPECT_FALSE(Err::Sentinel("not found").Is(sentinel));
  const Err after = WrapAfter(sentinel, ": it is a link");
  EXPECT_EQ(after.Text(), "not found: it is a link");
  EXPECT_TRUE(after.Is(sentinel));
}

TEST(Text, QuoteLikeGo) {
  EXPECT_EQ(Quote("eth0"), "\"eth0\"");
  // Quote, backslash and newline get named escapes; other control bytes, including DEL, get \x
  // escapes.
  EXPECT_EQ(Quote("a\"b\\c\n\x01\x7f"), "\"a\\\"b\\\\c\\n\\x01\\x7f\"");
  EXPECT_EQ(Quote("Wi\xC3\xA9"), "\"Wi\xC3\xA9\"");
  // A byte that is not valid UTF-8 becomes \x, while valid multibyte letters pass through
  // unchanged.
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
  EXPECT_EQ(Quote("\xE2\x80\xA8"), "\"\\u2028\"");
  EXPECT_EQ(Quote("a\xE2\x80\xAE" "b\xE2\x80\x8B"), "\"a\\u202eb\\u200b\"");  // override, zero width
  EXPECT_EQ(Quote("\xF3\xA0\x80\x81"), "\"\\U000e0001\"");
}

TEST(Text, DurationLikeGo) {
  // A whole minute or hour keeps its zero lower units (60s is "1m0s"), and values under a second
  // use the largest unit that fits, with a fraction.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {60s, "1m0s"}, {125s, "2m5s"}, {3s, "3s"}, {10min, "10m0s"}, {750ms, "750ms"},
      {1500ms, "1.5s"}, {0s, "0s"}, {2h + 1s, "2h0m1s"}, {1500ns, "1.5µs"}, {5ns, "5ns"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want);
}

TEST(Text, Utf8AndTrim) {
  EXPECT_TRUE(ValidUtf8("a\xC3\xA9"));
  EXPECT_FALSE(ValidUtf8("\xC3"));
  EXPECT_FALSE(ValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(ValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
  // Unicode spaces such as no-break and ideographic space are trimmed at the ends but kept inside.
  EXPECT_EQ(TrimSpace("\xC2\xA0 x\xC2\xA0" "y \xE3\x80\x80"), "x\xC2\xA0" "y");
  EXPECT_EQ(TrimSpace("\xC2\xA0\xC2\xA0"), "");
  EXPECT_EQ(TrimSpace("\xC3\xA9"), "\xC3\xA9");
  EXPECT_TRUE(EqualFoldAscii("NO_proxy", "no_PROXY"));
}

TEST(Context, CancelReachesChildrenAndWakesWaiters) {
  auto [parent, cancel] = Context::Background().WithCancel();
  auto [child, child_cancel] = parent.WithTimeout(1h);
  std::atomic<int> called = 0;
  // The handle is kept alive so the callback stays registered until the cancel.
  auto hook = child.OnCancel([&] { called++; });
  std::jthread t([c = cancel] { c(); });
  EXPECT_TRUE(child.Wait(10s));
  EXPECT_TRUE(child.Error().error().Is(ErrCancelled()));
  // Waiters wake as soon as the context ends; the hooks run on the cancelling
  // thread, so they have all run once its cancel call has returned.
  t.join();
  EXPECT_EQ(called, 1);
  // A second cancel returns early on the set flag, so the callback does not run again.
  child_cancel();
  EXPECT_EQ(called, 1);
}

TEST(Context, DeadlineIsToldFromCancel) {
  // Wait wakes when the deadline passes because it caps its wait there, and the error stays the
  // deadline error even after the later cancel.
  auto [ctx, cancel] = Context::Background().WithTimeout(10ms);
  EXPECT_FALSE(ctx.Done());
  EXPECT_TRUE(ctx.Wait(5s));
  EXPECT_TRUE(ctx.Error().error().Is(ErrDeadlineExceeded()));
  cancel();
  // Background never ends, so Error holds a success.
  EXPECT_TRUE(Context::Background().Error().has_value());
}

}  // namespace
}  // namespace ostrel
