// The builder's documents as the UI sends them, checked by the service's own
// Transform. A refusal here is a disagreement between the two sides.
#include <gtest/gtest.h>

#include <string>

#include "service/coreconf/coreconf.h"
#include "ui/account/testing/account_test_env.h"
#include "ui/connection/config_builder.h"
#include "ui/foundation/json.h"
#include "ui/records/deployment_settings.h"
#include "ui/records/testing/vless_link_table.h"
#include "ui/settings/settings.h"

namespace ostrel {
namespace {

using ui::Account;
using ui::Settings;
using ui::testing::awaitTask;
using ui::testing::kVlessLinks;

struct Choices {
  bool blockTrackers;
  bool localDirect;
  const char* country;
  QStringList splitDomains;
};

const Choices kChoices[] = {
    {true, true, "RU", {}},
    {false, true, "RU", {"example.org"}},
    {true, true, "DE", {"example.org", "sub.example.net"}},
    {false, false, "", {}},
    {true, true, "IR", {"example.org"}},
};

// The link with qb=1 added to its query (before any fragment).
QString withQb(const QString& link) {
  QString text = link.trimmed();
  const qsizetype hash = text.indexOf('#');
  const qsizetype end = hash < 0 ? text.size() : hash;
  text.insert(end, text.left(end).contains('?') ? "&qb=1" : "?qb=1");
  return text;
}

class CoreconfContractTest : public ui::testing::AccountTestEnv {
 protected:
  void SetUp() override {
    AccountTestEnv::SetUp();
    start();
  }
  void TearDown() override {
    ui::DeploymentSettings::restoreDefaults();
    Settings::_resetForTests();
    AccountTestEnv::TearDown();
  }

  void choose(const Choices& c) {
    Settings::blockTrackers.setValue(c.blockTrackers);
    Settings::splitLocalDirect.setValue(c.localDirect);
    Settings::splitDomains.setValue(c.splitDomains);
    awaitTask(Account::setCountry(c.country));
  }

  // The service's verdict on the document the UI would send for `link`: ""
  // when accepted, else the refusal.
  static std::string verdict(const QString& link) {
    const std::string document = ui::buildCoreConfig(link).toStdString();
    auto transformed = coreconf::Transform(document, "");
    if (transformed) return "";
    EXPECT_NE(transformed.error().As<coreconf::InvalidConfig>(), nullptr);
    return transformed.error().Text();
  }
};

TEST_F(CoreconfContractTest, EveryValidLinkPassesUnderEveryChoice) {
  for (const Choices& choices : kChoices) {
    choose(choices);
    for (const auto& c : kVlessLinks) {
      if (c.failure) continue;
      SCOPED_TRACE(::testing::Message() << c.link << " trackers=" << choices.blockTrackers
                                        << " country=" << choices.country);
      const std::string refusal = verdict(c.link);
      if (c.serviceRefusal) {
        EXPECT_NE(refusal.find(c.serviceRefusal), std::string::npos) << refusal;
      } else {
        EXPECT_EQ(refusal, "");
      }
    }
  }
}

TEST_F(CoreconfContractTest, BlockingQuicIsRefusedForItsNetworkKey) {
  for (const Choices& choices : kChoices) {
    choose(choices);
    for (const auto& c : kVlessLinks) {
      if (c.failure || c.serviceRefusal) continue;
      const QString link = withQb(c.link);
      SCOPED_TRACE(link.toStdString());
      const ui::Json rules = ui::Json::parse(ui::buildCoreConfig(link).toStdString())["routing"]["rules"];
      EXPECT_EQ(verdict(link), "invalid core config: routing.rules[" + std::to_string(rules.size() - 1) +
                                   "]: \"network\" is not allowed");
    }
  }
}

TEST_F(CoreconfContractTest, ServiceHostsOfTheBuiltInDeploymentPass) {
  // The production hosts, with the fallback API host named after its address.
  ui::DeploymentSettings::restoreDefaults();
  choose(kChoices[1]);
  EXPECT_EQ(verdict("vless://id@h?pbk=K"), "");
}

}  // namespace
}  // namespace ostrel
