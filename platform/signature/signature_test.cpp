/*
 * Tests StoreVerifier against a throw-away PKI built per test: SetUp makes a root and a
 * code-signing signer under it, the helpers write the trust store, the program and its detached
 * signature into a temporary folder, and CodeOf runs one verification and reduces it to a trust
 * code. Each scenario rewrites the same files (trust.pem, setup.exe, setup.exe.sig) before
 * checking, and every StoreVerifier is built after the store it reads has been written.
 */
#include "platform/signature/signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"
#include "platform/signature/test_pki.h"

namespace ostrel::platform::signature {
namespace {

namespace fs = std::filesystem;
namespace pki = testing;

class SignatureCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = pki::NewRoot("Test Root");
    signer_ = pki::Issue(pki::Name{{{"C", "DE"}, {"O", "Ostrel Ltd"}, {"CN", "Ostrel Ltd"}}}, &root_);
  }

  std::string Put(const std::string& name, const std::string& data) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, so it is flushed and closed before the path is returned and read.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // The store holds the root and, unless told otherwise, its current CRL.
  void Store(const std::string& extra, bool withCrl = true) {
    store_ = Put("trust.pem", root_.CertPem() + (withCrl ? pki::CrlPem(root_, {}) : "") + extra);
    ::chmod(store_.c_str(), 0644);
  }
  // Signs the program text with `by` and returns the program's path.
  std::string Signed(const pki::Identity& by, const std::string& text = "program bytes") {
    // Every call writes the same two paths, so a later call replaces the program and its signature
    // of an earlier one.
    const std::string path = Put("setup.exe", text);
    Put("setup.exe.sig", pki::SignDetached(by, text));
    return path;
  }
  std::optional<uint32_t> CodeOf(const std::string& file, bool revocation) {
    StoreVerifier v(store_);
    auto r = v.Verify(file, file + ".sig", revocation);
    // Success maps to 0, a failure to its trust code or to nullopt when the error has none.
    if (r) return 0;
    return TrustCode(r.error());
  }

  ostrel::testing::TempDir tmp_{"ostrel-sig"};
  // dir_ is initialised from tmp_, which works only because tmp_ is declared first.
  std::string dir_ = tmp_.path(), store_;
  pki::Identity root_, signer_;
};

TEST_F(SignatureCheck, GoodSignatureDescribesTheSigner) {
  Store("");
  const auto file = Signed(signer_);
  StoreVerifier v(store_);
  auto cert = v.Verify(file, file + ".sig", true);
  ASSERT_TRUE(cert) << cert.error().Text();
  EXPECT_EQ(cert->Subject, "CN=Ostrel Ltd,O=Ostrel Ltd,C=DE");
  EXPECT_EQ(cert->Organization, std::vector<std::string>{"Ostrel Ltd"});
  EXPECT_EQ(cert->CommonName, "Ostrel Ltd");
  EXPECT_EQ(cert->Country, std::vector<std::string>{"DE"});
  EXPECT_TRUE(cert->CodeSigning);
}

TEST_F(SignatureCheck, UsageWithoutCodeSigningIsReported) {
  Store("");
  pki::CertOptions o;
  o.codeSigning = false;
  auto mail = pki::Issue(pki::Name{{{"O", "Ostrel Ltd"}}}, &root_, o);
  const auto file = Signed(mail);
  StoreVerifier v(store_);
  auto cert = v.Verify(file, file + ".sig", false);
  ASSERT_TRUE(cert) << cert.error().Text();
  EXPECT_FALSE(cert->CodeSigning);
}

TEST_F(SignatureCheck, TrustFailuresCarryTheirCodes) {
  Store("");
  const auto file = Signed(signer_);
  // Tampered after signing.
  Put("setup.exe", "program bytes, changed");
  EXPECT_EQ(CodeOf(file, true), trust::BadDigest);
  // No signature beside it, or one that is not CMS.
  Signed(signer_);
  fs::remove(file + ".sig");
  EXPECT_EQ(CodeOf(file, true), trust::NoSignature);
  Put("setup.exe.sig", "not a signature");
  EXPECT_EQ(CodeOf(file, true), trust::BadEncoding);
  // A signer under a root the store does not hold.
  auto other = pki::NewRoot("Other Root");
  Signed(pki::Issue(pki::Name{{{"O", "Ostrel Ltd"}}}, &other));
  // Without revocation checks, so that only the chain is judged.
  EXPECT_EQ(CodeOf(file, false), trust::UntrustedRoot);
  // An expired signer.
  pki::CertOptions old;
  // Valid from two hours ago until one hour ago: expired an hour before the check.
  old.notBeforeSec = -7200;
  old.notAfterSec = -3600;
  Signed(pki::Issue(pki::Name{{{"O", "Ostrel Ltd"}}}, &root_, old));
  EXPECT_EQ(CodeOf(file, false), trust::Expired);
}

TEST_F(SignatureCheck, RevocationOutcomes) {
  const auto file = Signed(signer_);
  // Revoked: refused with revocation checks, accepted without them.
  store_ = Put("trust.pem", root_.CertPem() + pki::CrlPem(root_, {pki::Serial(signer_)}));
  EXPECT_EQ(CodeOf(file, true), trust::Revoked);
  EXPECT_EQ(CodeOf(file, false), 0u);
  // The three ways the status stays unknown.
  Store("", false);
  EXPECT_EQ(CodeOf(file, true), trust::NoRevocationCheck);
  EXPECT_EQ(CodeOf(file, false), 0u);
  // A CRL whose nextUpdate lay 60 seconds in the past, i.e. expired.
  store_ = Put("trust.pem", root_.CertPem() + pki::CrlPem(root_, {}, -60));
  EXPECT_EQ(CodeOf(file, true), trust::RevocationOffline);
  auto impostor = pki::NewRoot("Test Root");  // same name, other key
  // The CRL names the root as issuer but its signature does not verify with the root's key.
  store_ = Put("trust.pem", root_.CertPem() + pki::CrlPem(impostor, {}));
  EXPECT_EQ(CodeOf(file, true), trust::RevocationFailure);
}

TEST_F(SignatureCheck, IntermediateChainIsCheckedWhole) {
  pki::CertOptions ca;
  ca.ca = true;
  auto inter = pki::Issue(pki::Name{{{"CN", "Test Intermediate"}}}, &root_, ca);
  auto leaf = pki::Issue(pki::Name{{{"O", "Ostrel Ltd"}}}, &inter);
  const std::string text = "program bytes";
  const auto file = Put("setup.exe", text);
  // The signature carries the intermediate, since the store holds only the root.
  Put("setup.exe.sig", pki::SignDetached(leaf, text, {&inter}));
  // The extra text is the intermediate's CRL; Store adds the root's own, so both links are
  // covered.
  Store(pki::CrlPem(inter, {}));
  EXPECT_EQ(CodeOf(file, true), 0u);
  // The intermediate itself revoked by the root.
  store_ = Put("trust.pem", root_.CertPem() + pki::CrlPem(root_, {pki::Serial(inter)}) + pki::CrlPem(inter, {}));
  EXPECT_EQ(CodeOf(file, true), trust::Revoked);
  // The intermediate's CRL missing.
  Store("");
  EXPECT_EQ(CodeOf(file, true), trust::NoRevocationCheck);
}

TEST_F(SignatureCheck, StoreMustBeMissingOrAdministrators) {
  const auto file = Signed(signer_);
  store_ = dir_ + "/absent.pem";
  StoreVerifier missing(store_);
  auto r = missing.Verify(file, file + ".sig", false);
  ASSERT_FALSE(r);
  // A missing store is an error, but not a trust failure.
  EXPECT_FALSE(TrustCode(r.error()));
  Store("");
  ::chmod(store_.c_str(), 0666);
  // The store is now world-writable and must be refused as such.
  r = StoreVerifier(store_).Verify(file, file + ".sig", false);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("untrusted"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::platform::signature
