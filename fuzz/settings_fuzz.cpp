// settings.json as the service reads it at start: a file that loads gives
// settings that save and load back the same; one that does not gives the
// defaults with an error, never half-read settings.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/check.h"
#include "service/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel;
  const std::string path = fuzz::ScratchDir() + "/settings.json";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const settings::Loaded loaded = settings::Load(path);
  if (loaded.error) {
    FUZZ_CHECK(loaded.settings == settings::Settings{});
    return 0;
  }
  FUZZ_CHECK(settings::Save(path, loaded.settings));
  const settings::Loaded again = settings::Load(path);
  FUZZ_CHECK(!again.error && again.settings == loaded.settings);
  return 0;
}
