// The signature check of downloaded programs. A program travels with a
// detached CMS (PKCS #7) signature of its bytes; the signer's chain must lead
// to a certificate of the trust store that the administrator configured
// (a PEM file of CA certificates and, for revocation checks, their CRLs).
// No key is built in: without a trust store nothing verifies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/err.h"

namespace ostrel::platform::signature {

// The trust store of a machine under `root` ("" in production):
// <root>/etc/ostrel/update-trust.pem.
std::string DefaultTrustStorePath(const std::string& root);

// What the updater reads of the signer's certificate.
struct Certificate {
  std::string Subject;                    // distinguished name, RFC 2253 text
  std::vector<std::string> Organization;  // every O of the subject
  std::string CommonName;                 // the last CN of the subject
  std::vector<std::string> Country;       // every C of the subject
  bool CodeSigning = false;               // extended key usage names code signing
};

// Trust failure codes. The numbers are those the Windows trust provider uses,
// so that a failure reads the same in the logs of both builds.
namespace trust {
inline constexpr uint32_t Revoked = 0x80092010;
inline constexpr uint32_t NoRevocationCheck = 0x80092012;
inline constexpr uint32_t RevocationOffline = 0x80092013;
inline constexpr uint32_t BadDigest = 0x80096010;
inline constexpr uint32_t BadEncoding = 0x8009310B;
inline constexpr uint32_t SubjectNotTrusted = 0x800B0004;
inline constexpr uint32_t NoSignature = 0x800B0100;
inline constexpr uint32_t Expired = 0x800B0101;
inline constexpr uint32_t UntrustedRoot = 0x800B0109;
inline constexpr uint32_t RevocationFailure = 0x800B010E;
inline constexpr uint32_t WrongUsage = 0x800B0110;
}  // namespace trust

// The detail of a failure that has a trust code.
struct TrustFailure : ErrDetail {
  explicit TrustFailure(uint32_t c) : code(c) {}
  uint32_t code;
};
Err TrustErr(uint32_t code, std::string_view detail);
// The trust code an error carries, if any.
std::optional<uint32_t> TrustCode(const Err& err);

// A signature that verified but names no usable signer ("no signer",
// "no signer certificate", "unparsable signer certificate").
struct Rejection : ErrDetail {
  explicit Rejection(std::string r) : reason(std::move(r)) {}
  std::string reason;
};
Err RejectionErr(std::string reason);

class Verifier {
 public:
  virtual ~Verifier() = default;
  // Verifies the detached `signature` over `file`; with `checkRevocation` the
  // whole chain but its root must be covered by a current CRL.
  virtual Result<Certificate> Verify(const std::string& file, const std::string& signature,
                                     bool checkRevocation) = 0;
};

// The real check over OpenSSL, reading the trust store at each call so that a
// changed store applies at once. The store must belong to root (or to us) and
// be writable by nobody else.
class StoreVerifier final : public Verifier {
 public:
  explicit StoreVerifier(std::string trustStorePath) : store_(std::move(trustStorePath)) {}
  Result<Certificate> Verify(const std::string& file, const std::string& signature, bool checkRevocation) override;

 private:
  std::string store_;
};

// Answers what it is told, per revocation mode, and counts the calls.
class FakeVerifier final : public Verifier {
 public:
  Result<Certificate> Verify(const std::string& file, const std::string& signature, bool checkRevocation) override {
    calls.push_back({file, signature, checkRevocation});
    return checkRevocation ? withRevocation : withoutRevocation;
  }
  struct Call {
    std::string file, signature;
    bool checkRevocation;
  };
  std::vector<Call> calls;
  Result<Certificate> withRevocation = Fail("not scripted");
  Result<Certificate> withoutRevocation = Fail("not scripted");
};

}  // namespace ostrel::platform::signature
