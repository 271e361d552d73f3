/*
 * Hashes the name with OpenSSL's MD5 and gives the 16 digest bytes to Guid::FromBytes, so equal
 * names give equal GUIDs.
 */
#include "platform/tun/tun.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace ostrel::platform::tun {

iphelper::Guid AdapterGUID(std::string_view name) {
  std::array<uint8_t, 16> digest{};
  unsigned int n = 0;
  EVP_Digest(name.data(), name.size(), digest.data(), &n, EVP_md5(), nullptr);
  return iphelper::Guid::FromBytes(digest);
}

}  // namespace ostrel::platform::tun
