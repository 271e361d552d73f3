// The core child's answer line as the service reads it: READY or FAILED with
// a known stage, or an error; what was read writes back as a line that reads
// the same.
#include "common/stream.h"
#include "fuzz/check.h"
#include "service/coreprocess/corechild.h"

namespace {

using namespace ostrel;

// The line, without its line end, is `word` alone or `word`, a blank and more.
bool StartsWithWord(std::string_view line, std::string_view word) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line.substr(0, word.size()) == word && (line.size() == word.size() || line[word.size()] == ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line = fuzz::Text(data, size);
  auto reply = coreprocess::ParseReply(line);
  if (!reply) return 0;
  FUZZ_CHECK(StartsWithWord(line, reply->ready ? "READY" : "FAILED"));
  if (!reply->ready) FUZZ_CHECK(reply->stage == "config" || reply->stage == "start");
  StringWriter w;
  if (reply->ready) coreprocess::writeLine(w, {"READY", reply->version});
  else coreprocess::writeLine(w, {"FAILED", reply->stage, reply->message});
  const std::string& written = w.str();
  FUZZ_CHECK(written.find('\n') == written.size() - 1);
  auto again = coreprocess::ParseReply(written);
  FUZZ_CHECK(again.has_value() && again->ready == reply->ready && again->stage == reply->stage);
  // Line breaks inside a field go out as blanks; the rest comes back as it was.
  auto flat = [](std::string s) {
    for (char& c : s) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  FUZZ_CHECK(flat(again->version) == flat(reply->version));
  FUZZ_CHECK(flat(again->message) == flat(reply->message));
  return 0;
}
