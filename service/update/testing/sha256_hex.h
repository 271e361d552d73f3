#pragma once

#include <openssl/sha.h>

#include <string>

#include <fmt/format.h>

namespace ostrel::update::testing {

// The lower-case hex SHA-256 of `data`, as requests carry it.
inline std::string Sha256Hex(const std::string& data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  std::string hex;
  for (unsigned char b : md) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace ostrel::update::testing
