/*
 * Checks DecodeParams and isAbsPath against tables of JSON requests and paths. Each refusal case
 * breaks only the check it targets, and the cases follow the order in which DecodeParams applies
 * its checks.
 */
#include <gtest/gtest.h>

#include "service/update/update.h"

namespace ostrel::update {
namespace {

// A valid lowercase digest for cases that target later checks.
const std::string kDigest(64, 'a');

// Dereferences the parse result, so each test text must be valid JSON.
std::optional<json::Value> ParamsOf(const std::string& text) { return *json::Parse(text); }

// The build is spliced in unquoted, so callers can pass a number or any other JSON text.
std::string Req(const std::string& path, const std::string& sha, const std::string& version, const std::string& build) {
  return "{\"path\":" + json::QuoteString(path) + ",\"sha256\":" + json::QuoteString(sha) +
         ",\"version\":" + json::QuoteString(version) + ",\"build\":" + build + "}";
}

TEST(DecodeParams, RefusalsInOrder) {
  struct Case {
    std::string json, message;
  };
  const std::string ok = "/home/me/Downloads/setup.exe";
  // A string or fractional build fails field decoding, while JSON null decodes with every field
  // left empty and so fails first at the digest check.
  const std::vector<Case> cases = {
      {"[1]", "invalid params"},
      {"{\"build\":\"7\"}", "invalid params"},
      {"{\"build\":1.5}", "invalid params"},
      {"null", "sha256 must be 64 hex digits"},
      {Req(ok, std::string(63, 'a'), "1.2.3", "1"), "sha256 must be 64 hex digits"},
      {Req(ok, std::string(63, 'a') + "g", "1.2.3", "1"), "sha256 must be 64 hex digits"},
      {Req(ok, kDigest, "1.2", "1"), "version must be X.Y.Z"},
      {Req(ok, kDigest, "1.2.3.4", "1"), "version must be X.Y.Z"},
      {Req(ok, kDigest, " 1.2.3", "1"), "version must be X.Y.Z"},
      {Req(ok, kDigest, "1.2.123456", "1"), "version must be X.Y.Z"},
      {Req(ok, kDigest, "1..3", "1"), "version must be X.Y.Z"},
      {Req(ok, kDigest, "1.2.3", "0"), "build must be 1..65535"},
      {Req(ok, kDigest, "1.2.3", "65536"), "build must be 1..65535"},
      {Req("Downloads/setup.exe", kDigest, "1.2.3", "1"), "path must be an absolute path to an .exe"},
      {Req("/home/me/setup.msi", kDigest, "1.2.3", "1"), "path must be an absolute path to an .exe"},
      {Req("/home/me/setup.exe/x", kDigest, "1.2.3", "1"), "path must be an absolute path to an .exe"},
  };
  // Every refusal uses the bad_request code.
  for (const auto& c : cases) {
    auto p = DecodeParams(ParamsOf(c.json));
    ASSERT_FALSE(p) << c.json;
    EXPECT_EQ(p.error().Code(), "bad_request") << c.json;
    EXPECT_EQ(p.error().CodeMessage(), c.message) << c.json;
  }
  // Absent params are refused like ones that cannot be decoded.
  auto absent = DecodeParams(std::nullopt);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().CodeMessage(), "invalid params");
}

TEST(DecodeParams, NormalisesTheDigestOnly) {
  // Surrounding whitespace and uppercase are removed from the digest, while the uppercase
  // extension and the path are kept as sent; 65535 is the highest build accepted.
  const std::string upper = " \t" + std::string(64, 'A') + "\n";
  auto p = DecodeParams(ParamsOf(Req("/home/me/Downloads/setup.EXE", upper, "1.2.3", "65535")));
  ASSERT_TRUE(p) << p.error().Text();
  EXPECT_EQ(p->SHA256, std::string(64, 'a'));
  EXPECT_EQ(p->Path, "/home/me/Downloads/setup.EXE");
  EXPECT_EQ(p->Version, "1.2.3");
  EXPECT_EQ(p->Build, 65535);
}

TEST(IsAbsPath, Table) {
  // "//" fails on length alone, "/a//b.exe" passes because empty components are allowed, and a
  // drive-letter path fails for lacking a leading slash.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/home/me/Downloads/setup.EXE", true},
      {"/a.exe", true},
      {"/a//b.exe", true},
      {"/a/../b.exe", false},
      {"/a/./b.exe", false},
      {"/a\\..\\b.exe", false},
      {"a/b.exe", false},
      {"//", false},
      {"/a/b.exe:stream", false},
      {"/a/b*.exe", false},
      {"/a/b?.exe", false},
      {"/a/\"b\".exe", false},
      {"/a/<b>.exe", false},
      {"/a/b|c.exe", false},
      {std::string("/a/b\0c.exe", 10), false},
      {"/" + std::string(1019, 'a') + ".exe", true},   // 1024 bytes
      {"/" + std::string(1020, 'a') + ".exe", false},  // 1025 bytes
      {"C:\\Users\\me\\setup.exe", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(isAbsPath(path), want) << path;
}

}  // namespace
}  // namespace ostrel::update
