// ReadLine over a stream that hands out its bytes in pieces of varying size,
// through buffers of varying size, held to a plain model: a line never
// exceeds the limit nor holds a line feed, and every line, refusal and end
// comes where the model says.
#include <algorithm>
#include <string>

#include "common/stream.h"
#include "fuzz/check.h"
#include "service/protocol/protocol.h"

namespace {

using namespace ostrel;

// Hands out its text in pieces whose sizes cycle through `sizes`.
class PieceReader final : public Reader {
 public:
  PieceReader(std::string_view text, std::string_view sizes) : text_(text), sizes_(sizes) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ >= text_.size()) return size_t{0};  // the end of the stream
    size_t piece = sizes_.empty() ? n : static_cast<unsigned char>(sizes_[turn_++ % sizes_.size()]) % 17 + 1;
    piece = std::min({piece, n, text_.size() - pos_});
    std::copy_n(text_.data() + pos_, piece, buf);
    pos_ += piece;
    return piece;
  }

 private:
  std::string_view text_, sizes_;
  size_t pos_ = 0, turn_ = 0;
};

std::string_view TrimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Input: one byte for the limit, one for the buffer size, one for how many
// piece sizes follow, the piece sizes, then the stream's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int64_t max = data[0] % 64 + 1;
  const size_t buffer = data[1] % 32 + 16;
  const size_t nsizes = std::min<size_t>(data[2] % 8, size - 3);
  const std::string_view sizes(reinterpret_cast<const char*>(data + 3), nsizes);
  const std::string_view text(reinterpret_cast<const char*>(data + 3 + nsizes), size - 3 - nsizes);

  PieceReader source(text, sizes);
  BufferedReader in(source, buffer);
  size_t pos = 0;
  while (true) {
    auto line = protocol::ReadLine(in, max);
    const size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      const std::string_view rest = text.substr(pos);
      if (rest.empty()) {
        FUZZ_CHECK(!line && line.error().Is(ErrEndOfStream()));
      } else if (rest.size() > static_cast<size_t>(max) + 1 || TrimLineEnd(rest).size() > static_cast<size_t>(max)) {
        FUZZ_CHECK(!line && line.error().Is(protocol::ErrMessageTooLarge()));
      } else {
        FUZZ_CHECK(line && *line == TrimLineEnd(rest));
      }
      return 0;
    }
    const std::string_view piece = text.substr(pos, lf + 1 - pos);
    if (piece.size() > static_cast<size_t>(max) + 1) {
      FUZZ_CHECK(!line && line.error().Is(protocol::ErrMessageTooLarge()));
      return 0;  // callers give up on the stream here
    }
    FUZZ_CHECK(line.has_value());
    FUZZ_CHECK(line->size() <= static_cast<size_t>(max));
    FUZZ_CHECK(line->find('\n') == std::string::npos);
    FUZZ_CHECK(*line == TrimLineEnd(piece));
    pos = lf + 1;
  }
}
