#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "common/stream.h"

namespace ostrel::testing {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Everything from `fd` up to its end or the first read error.
inline std::string ReadAll(int fd) {
  FdReader r(fd);
  std::string out;
  char buf[4096];
  while (true) {
    auto n = r.Read(buf, sizeof buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

}  // namespace ostrel::testing
