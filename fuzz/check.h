// The harnesses' assertion: a broken invariant is a finding, reported the way
// a sanitizer reports one (message, then abort) so libFuzzer keeps the input.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                     \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #cond);    \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace ostrel::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own for harnesses that read files, removed at exit.
inline const std::string& ScratchDir() {
  static const struct Scratch {
    std::string path = "/tmp/ostrel-fuzz-XXXXXX";
    Scratch() { FUZZ_CHECK(::mkdtemp(path.data()) != nullptr); }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } scratch;
  return scratch.path;
}

}  // namespace ostrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
