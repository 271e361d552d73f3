/*
 * Checks the updater's pure helpers directly, with no servers involved. They cover manifest
 * parsing with its ordered rules and error texts, choosing notes by language, version comparison,
 * judging an offer against the running build, manifest URLs and allowed hosts taken from
 * deployment settings, download candidates, sorting service refusals, and SHA-256 checks of files.
 * Each case feeds fixed input and compares either the result or the FormatException message.
 */
#include "ui/shell/windows_updater.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ui/foundation/format_exception.h"
#include "ui/foundation/platform_exception.h"
#include "ui/records/deployment_settings.h"

namespace ostrel::ui {
namespace {

// The hosts a manifest URL may name when these tests parse a manifest.
const QSet<QString> kHosts{QStringLiteral("ostrel.app"), QStringLiteral("api.ostrel.app")};
// 64 lowercase hex characters, the digest form the parser accepts; the same digest in uppercase is
// refused as "bad sha256" below.
const QByteArray kDigest(64, 'a');

// Builds a manifest that passes every rule. `members` is spliced in just before the closing brace,
// so it must start with a comma to add fields.
QByteArray manifestWith(const QByteArray& members) {
  return R"({"version":"1.5.0","build":150,"url":"https://ostrel.app/dl/windows/Ostrel-Setup.exe","sha256":")" +
         kDigest + R"(","size":1000)" + members + "}";
}

// The text of the first rule that fails, or "" when the document is accepted.
QString parseError(const QByteArray& document) {
  try {
    WindowsUpdateManifest::parse(document, kHosts);
    return {};
  } catch (const FormatException& error) {
    return error.message();
  }
}

TEST(WindowsUpdateManifestTest, RulesInOrderWithTheirTexts) {
  const QByteArray valid = manifestWith("");
  // QByteArray::replace changes every occurrence. Each pattern below appears once in the valid
  // manifest, so each edit changes exactly one field.
  auto replaced = [&](const char* from, const char* to) { return QByteArray(valid).replace(from, to); };
  // Each document breaks one rule, and the expected text is that rule's message. The cases show
  // that a BOM is skipped, the .exe extension ignores case while .msi fails, an explicit port 443
  // passes while 8443 fails naming the host, a size of 536870912 passes and one more fails, a null
  // min_supported_build passes, and unknown members or non-object notes are ignored.
  const struct {
    QByteArray document;
    const char* error;
  } cases[] = {
      {valid, ""},
      {"\xEF\xBB\xBF" + valid, ""},
      {replaced("Setup.exe", "Setup.EXE"), ""},
      {"{not json", "manifest is not JSON"},
      {"[1]", "manifest is not a JSON object"},
      {replaced("\"1.5.0\"", "\"1.5\""), "bad version"},
      {replaced("\"1.5.0\"", "150"), "bad version"},
      {replaced("150", "12.0"), "bad build"},
      {replaced("150", "0"), "bad build"},
      {replaced("150", "\"150\""), "bad build"},
      {replaced("https://ostrel.app", "http://ostrel.app"), "url must be https"},
      {replaced("ostrel.app/dl", "ostrel.app:8443/dl"), "url host ostrel.app is not allowed"},
      {replaced("ostrel.app/dl", "evil.example/dl"), "url host evil.example is not allowed"},
      {replaced("ostrel.app/dl", "ostrel.app:443/dl"), ""},
      {replaced("https://ostrel.app", "https://user@ostrel.app"), "bad url path"},
      {replaced("/dl/windows/", "/dl/windows/../"), "bad url path"},
      {replaced("/dl/windows/", "/dl/other/"), "bad url path"},
      {replaced("Setup.exe", "Setup.msi"), "bad url path"},
      {replaced(kDigest.constData(), QByteArray(64, 'A').constData()), "bad sha256"},
      {replaced(kDigest.constData(), "abc"), "bad sha256"},
      // A final newline is no part of either form.
      {replaced("\"1.5.0\"", "\"1.5.0\\n\""), "bad version"},
      {replaced(kDigest.constData(), (kDigest + "\\n").constData()), "bad sha256"},
      // Nesting far beyond any manifest is refused as malformed.
      {"{\"notes\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}", "manifest is not JSON"},
      {replaced("1000", "0"), "bad size"},
      {replaced("1000", "536870913"), "bad size"},
      {replaced("1000", "536870912"), ""},
      {manifestWith(R"(,"min_supported_build":null)"), ""},
      {manifestWith(R"(,"min_supported_build":-1)"), "bad min_supported_build"},
      {manifestWith(R"(,"min_supported_build":"3")"), "bad min_supported_build"},
      {manifestWith(R"(,"published_at":"2026-01-01","other":{"x":1},"notes":"no object")"), ""},
  };
  // Prints the offending document when a case fails.
  for (const auto& c : cases) {
    EXPECT_EQ(parseError(c.document), QString::fromUtf8(c.error)) << c.document.toStdString();
  }
}

// Notes keep only non-blank strings: "de" (blank) and "fr" (a number) are dropped, leaving 2.
// notesFor("pt") matches "pt-BR". An unknown language falls back to "en", and with no "en" entry
// the result is nullopt. A null min_supported_build reads as 0.
TEST(WindowsUpdateManifestTest, ReadsFieldsAndNotes) {
  const WindowsUpdateManifest manifest = WindowsUpdateManifest::parse(
      manifestWith(R"(,"min_supported_build":null,"notes":{"pt-BR":"Notas","de":"  ","en":"Notes","fr":7})"), kHosts);
  EXPECT_EQ(manifest.version, "1.5.0");
  EXPECT_EQ(manifest.build, 150);
  EXPECT_EQ(manifest.size, 1000);
  EXPECT_EQ(manifest.minSupportedBuild, 0);
  EXPECT_EQ(manifest.url.toString(), "https://ostrel.app/dl/windows/Ostrel-Setup.exe");
  ASSERT_EQ(manifest.notes.size(), 2);  // blank and non-text notes are skipped
  EXPECT_EQ(manifest.notesFor("pt"), "Notas");
  EXPECT_EQ(manifest.notesFor("ru"), "Notes");

  WindowsUpdateManifest german;
  german.notes = {{"de", "Hinweise"}, {"en", "Notes"}};
  EXPECT_EQ(german.notesFor("pt"), "Notes");
  EXPECT_EQ(german.notesFor("de"), "Hinweise");
  german.notes = {{"de", "Hinweise"}};
  EXPECT_EQ(german.notesFor("pt"), std::nullopt);
}

TEST(WindowsUpdaterTest, ComparesVersions) {
  const struct {
    const char *a, *b;
    int result;
  } cases[] = {{"1.5.0", "1.4.9", 1}, {"1.4", "1.4.0", 0},       {" 1.4.0+57 ", "1.4.0", 0},
               {"1.10.0", "1.9.0", 1}, {"1.x.0", "1.0.0", 0},     {"1.4.0", "1.4.0.1", -1}};
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

// A build that is not newer gives nothing, and neither does a higher build whose version is below
// the running one. An empty running version skips the version test. Running build 100 is below
// minSupportedBuild 120, so the offer is required; at exactly 120 it is not. sourceUrl is passed
// through unchanged.
TEST(WindowsUpdaterTest, EvaluatesOffers) {
  WindowsUpdateManifest manifest;
  manifest.version = "1.5.0";
  manifest.build = 150;
  manifest.minSupportedBuild = 120;
  EXPECT_EQ(evaluateManifest(manifest, 150, "1.4.0", "u"), std::nullopt);  // not newer
  EXPECT_EQ(evaluateManifest(manifest, 100, "1.6.0", "u"), std::nullopt);  // higher build, lower version
  const auto required = evaluateManifest(manifest, 100, "", "u");
  ASSERT_TRUE(required);
  EXPECT_TRUE(required->isRequired);
  EXPECT_EQ(required->sourceUrl, "u");
  EXPECT_FALSE(evaluateManifest(manifest, 120, "1.4.0", "u")->isRequired);
}

// The API overrides leave the two default manifest URLs as they were. A manifest override replaces
// them, with the duplicate merged into one entry, and narrows the allowed hosts to that URL's
// host. Download candidates list the manifest's URL first, then the same path and query on the
// host the manifest came from.
TEST(WindowsUpdaterTest, ManifestUrlsAndCandidates) {
  DeploymentSettings settings;
  settings.apiBaseOverride = {"https://api.ostrel.app:8443/v1", "http://plain.example", "https://ostrel.app"};
  DeploymentSettings::overrideForTests(settings);
  EXPECT_EQ(defaultManifestUrls(), QStringList({"https://ostrel.app/dl/windows/latest.json",
                                                "https://api.ostrel.app/dl/windows/latest.json"}));
  // A run on stand-ins asks its backend alone, on its port.
  settings.updateManifestOverride = {"https://127.0.0.1:4431/dl/windows/latest.json",
                                     "https://127.0.0.1:4431/dl/windows/latest.json"};
  DeploymentSettings::overrideForTests(settings);
  EXPECT_EQ(defaultManifestUrls(), QStringList({"https://127.0.0.1:4431/dl/windows/latest.json"}));
  EXPECT_EQ(defaultAllowedHosts(), QSet<QString>({"127.0.0.1"}));
  DeploymentSettings::restoreDefaults();
  EXPECT_EQ(defaultAllowedHosts(), QSet<QString>({"ostrel.app", "api.ostrel.app", "203.0.113.41.sslip.io"}));

  WindowsUpdater updater;
  updater.allowedHosts.remove("203.0.113.41.sslip.io");
  WindowsUpdate offer;
  offer.manifest.url = QUrl("https://ostrel.app/dl/windows/S.exe?x=1");
  offer.sourceUrl = "https://api.ostrel.app/dl/windows/latest.json";
  EXPECT_EQ(updater.downloadCandidates(offer),
            QList<QUrl>({QUrl("https://ostrel.app/dl/windows/S.exe?x=1"), QUrl("https://api.ostrel.app/dl/windows/S.exe?x=1")}));
}

// Bad signature, bad hash and downgrade count as rejections, which the install test shows are
// remembered. Every other code, and any error that is not a PlatformException, counts as an
// ordinary failure.
TEST(WindowsUpdaterTest, ClassifiesRefusalsAndNamesPhases) {
  for (const char* code : {"update_bad_signature", "update_bad_hash", "update_downgrade"}) {
    EXPECT_EQ(classifyInstallError(std::make_exception_ptr(PlatformException(code))), WindowsUpdatePhase::rejected);
  }
  for (const char* code : {"update_failed", "update_rate_limited", "service_timeout"}) {
    EXPECT_EQ(classifyInstallError(std::make_exception_ptr(PlatformException(code))), WindowsUpdatePhase::failed);
  }
  EXPECT_EQ(classifyInstallError(std::make_exception_ptr(std::runtime_error("x"))), WindowsUpdatePhase::failed);
  EXPECT_EQ(toString(WindowsUpdatePhase::rejected), "WindowsUpdatePhase.rejected");
  EXPECT_EQ(WindowsUpdateException("sha256 mismatch").toString(), "WindowsUpdateException: sha256 mismatch");
}

// verifySha256 accepts the digest in uppercase hex. It returns false for a wrong digest and also
// for a missing file, without throwing.
TEST(WindowsUpdaterTest, PackageBuildAndDigest) {
  const RunningBuild running = WindowsUpdater::_packageBuild();
  EXPECT_FALSE(running.version.isEmpty());
  QTemporaryDir folder;
  const QString path = folder.filePath("f");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("abc");
  file.close();
  EXPECT_TRUE(verifySha256(path, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(verifySha256(path, QString(64, '0')));
  EXPECT_FALSE(verifySha256(folder.filePath("missing"), QString(64, '0')));
}

}  // namespace
}  // namespace ostrel::ui
