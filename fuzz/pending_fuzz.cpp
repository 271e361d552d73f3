// pending.json as the service reads it at start, and its times: a time that
// reads writes back as text that reads to the same time; a record that reads
// writes back as a file that reads to the same record and verdict; the file is
// gone once read, whatever it held.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/check.h"
#include "service/update/update.h"

namespace {

using namespace ostrel;
using namespace std::chrono;


bool Same(const update::Pending& a, const update::Pending& b) {
  return a.SessionID == b.SessionID && a.Nonce == b.Nonce && a.Version == b.Version &&
         a.ExpectBuild == b.ExpectBuild && a.FromBuild == b.FromBuild && a.Setup == b.Setup &&
         a.CreatedAt == b.CreatedAt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzz::Text(data, size);
  if (auto t = update::ParseTime(in)) {
    const std::string written = update::FormatTime(*t, true);
    auto again = update::ParseTime(written);
    FUZZ_CHECK(again.has_value() && *again == *t);
  }

  const std::string path = fuzz::ScratchDir() + "/pending.json";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(in.data(), static_cast<std::streamsize>(in.size()));
  }
  // A moment the seeds' times are fresh at, and a build some of them promise.
  const WallTime now = time_point_cast<WallTime::duration>(sys_days(year(2024) / 5 / 6) + hours(7));
  const update::Taken taken = update::TakePending(fuzz::ScratchDir(), 450, now);
  FUZZ_CHECK(!std::filesystem::exists(path));
  FUZZ_CHECK(!taken.valid || (taken.record && taken.reason.empty()));
  if (!taken.record) return 0;
  FUZZ_CHECK(update::writePending(path, *taken.record));
  const update::Taken again = update::TakePending(fuzz::ScratchDir(), 450, now);
  FUZZ_CHECK(again.record && Same(*again.record, *taken.record));
  FUZZ_CHECK(again.valid == taken.valid && again.reason == taken.reason);
  return 0;
}
