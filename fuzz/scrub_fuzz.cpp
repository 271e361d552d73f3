// Scrubbing of the core's lines: the result is valid UTF-8, within the length
// cap, with no control character but tab, and takes time linear in the input.
#include <chrono>
#include <string>

#include "common/text.h"
#include "fuzz/check.h"
#include "service/logscrub/logscrub.h"

namespace {

using namespace ostrel;

constexpr size_t kCap = 400 + sizeof("\u2026") - 1;  // the cut text and its ellipsis

void CheckScrubbed(const std::string& out) {
  FUZZ_CHECK(ValidUtf8(out));
  FUZZ_CHECK(out.size() <= kCap);
  for (unsigned char c : out) FUZZ_CHECK(c >= 0x20 || c == '\t');
}

}  // namespace

// Input: the first line is the host to keep, the rest the core's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzz::Text(data, size);
  const size_t nl = in.find('\n');
  const std::string_view keep = nl == std::string_view::npos ? std::string_view() : in.substr(0, nl);
  const std::string_view text = nl == std::string_view::npos ? in : in.substr(nl + 1);
  CheckScrubbed(logscrub::Scrub(text, keep));
  static_cast<void>(logscrub::IsErrorLine(text));
#ifdef OSTREL_FUZZING
  // Linear time: the text repeated to 256 KiB must scrub within a bound that
  // any linear pass meets many times over and a quadratic one cannot. Timed
  // only while fuzzing (never in the replay under CTest), for every 64th input.
  if (text.size() >= 8 && std::hash<std::string_view>{}(text) % 64 == 0) {
    std::string big;
    while (big.size() < 256 * 1024) big.append(text);
    const auto t0 = std::chrono::steady_clock::now();
    CheckScrubbed(logscrub::Scrub(big, keep));
    FUZZ_CHECK(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2));
  }
#endif
  return 0;
}
