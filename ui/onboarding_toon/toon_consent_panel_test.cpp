/*
 * Tests the consent panel against the English catalogue: each part is found by its key with the
 * expected text; legalMarkup escapes text, keeps link order from the sentence and survives
 * characters outside the basic plane; link activation opens web pages; and the buttons forward
 * taps only when not busy. The fixture installs a fake url_launcher channel before each test and
 * removes it after, recording every launched URL in opened.
 */
#include "ui/onboarding_toon/toon_consent_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QVariantMap>

#include "platform/engine/plugin_channel.h"
#include "ui/foundation/plugin_channels.h"
#include "ui/foundation/testing/build_assets.h"
#include "ui/foundation/testing/find_by_key.h"
#include "ui/foundation/testing/input.h"
#include "ui/foundation/testing/qt_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/records/deployment_settings.h"
#include "ui/theme/toon_buttons.h"

namespace ostrel::ui {
namespace {

using testing::findByKey;

// The English catalogue, looked up by language code alone.
const AppLocalizations& english() { return lookupAppLocalizations({"en", {}, {}}); }

// The markup with its tags taken out.
QString plainOf(const QString& markup) {
  // Strips every tag, then undoes the four escapes that toHtmlEscaped produces; &amp; is replaced
  // last, so an escaped "&amp;lt;" comes back as "&lt;" and not as "<".
  QString text = markup;
  text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
  return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
}

class ToonConsentPanelTest : public testing::QtAppTest {
 protected:
  void SetUp() override {
    testing::useBuildAssetFolder();
    // The fake launcher records the url argument and answers true, which is all the link tests
    // need to compare.
    launcher.SetMethod("launchUrl", [this](const QVariant& arguments) {
      opened.append(arguments.toMap().value("url").toString());
      return platform::engine::PluginResult::Value(true);
    });
    installPluginChannel("url_launcher", &launcher);
  }
  // Removes the fake so the channel name no longer points at this fixture's member once it is
  // destroyed.
  void TearDown() override { installPluginChannel("url_launcher", nullptr); }

  platform::engine::PluginChannel launcher;
  QStringList opened;
};

TEST_F(ToonConsentPanelTest, GreetingParagraphsAndLegalLine) {
  ToonConsentPanel panel(english(), {});
  EXPECT_EQ(panel.objectName(), "toon-panel-consent");
  EXPECT_EQ(findByKey<QLabel>(&panel, "toon-title")->text(), QString::fromUtf8("Hi, I’m Moki!"));
  EXPECT_TRUE(findByKey<QLabel>(&panel, "toon-consent-body")->text().startsWith("Ostrel is built to feel fast"));
  EXPECT_TRUE(findByKey<QLabel>(&panel, "toon-consent-body-more")->text().startsWith("Your connection is encrypted"));
  auto* legal = findByKey<QLabel>(&panel, "toon-legal");
  EXPECT_EQ(plainOf(legal->text()),
            QString::fromUtf8("By tapping “Accept and continue”, you agree to the Terms of Service and Privacy Policy."));
  // Only the order is checked: in English the terms link comes first, even though the panel passes
  // the privacy marker as the first argument.
  EXPECT_LT(legal->text().indexOf("href=\"terms\""), legal->text().indexOf("href=\"privacy\""));
  EXPECT_EQ(findByKey<QAbstractButton>(&panel, "toon-accept")->text(), "Accept and continue");
  EXPECT_EQ(findByKey<QAbstractButton>(&panel, "toon-more")->text(), "What we collect");
}

TEST_F(ToonConsentPanelTest, LegalLineLinksGoWhereTheLanguagePutsThem) {
  const QColor link(0x55, 0x5C, 0x70);
  // A language that names privacy first, and text that looks like markup.
  const QString legal = QString("<b>Read</b> ") + QChar(2) + " & " + QChar(1) + ".";
  // Privacy marker (2) before terms marker (1), so the privacy anchor must come first, while the
  // tags and the ampersand in the plain text must come out escaped.
  const QString markup = ToonConsentPanel::legalMarkup(legal, "Terms", "Privacy", link);
  EXPECT_LT(markup.indexOf("href=\"privacy\""), markup.indexOf("href=\"terms\""));
  EXPECT_TRUE(markup.startsWith("&lt;b&gt;Read&lt;/b&gt; ")) << markup.toStdString();
  EXPECT_EQ(plainOf(markup), "<b>Read</b> Privacy & Terms.");
  // Each anchor carries the style once, so two links give exactly two underline declarations.
  EXPECT_EQ(markup.count("text-decoration:underline"), 2);
  // A link text is escaped too.
  EXPECT_TRUE(ToonConsentPanel::legalMarkup(QString(QChar(1)), "<i>T</i>", "P", link).contains("&lt;i&gt;T&lt;/i&gt;"));
  // Outside the basic plane the walk keeps every character.
  EXPECT_EQ(plainOf(ToonConsentPanel::legalMarkup(QString::fromUtf8("🙂") + QChar(1), "T", "P", link)),
            QString::fromUtf8("🙂T"));
}

TEST_F(ToonConsentPanelTest, LinksOpenTheWebHostsPages) {
  ToonConsentPanel panel(english(), {});
  auto* legal = findByKey<QLabel>(&panel, "toon-legal");
  emit legal->linkActivated("terms");
  emit legal->linkActivated("privacy");
  // Lets queued channel calls finish before opened is read.
  QCoreApplication::processEvents();
  const QString host = DeploymentSettings::current().webHost;
  // The page paths arrive as https URLs on the deployment's web host, in activation order.
  EXPECT_EQ(opened, (QStringList{"https://" + host + "/terms/", "https://" + host + "/privacy/"}));
}

TEST_F(ToonConsentPanelTest, ButtonsReportTapsUnlessBusy) {
  int accepted = 0, more = 0;
  ToonConsentPanel idle(english(), {.onAccept = [&] { ++accepted; }, .onMore = [&] { ++more; }});
  testing::click(findByKey<QWidget>(&idle, "toon-accept"));
  testing::click(findByKey<QWidget>(&idle, "toon-more"));
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(more, 1);

  // Same callbacks on a busy panel: both buttons must be disabled, and clicks must leave both
  // counters at 1.
  ToonConsentPanel busy(english(), {.busy = true, .onAccept = [&] { ++accepted; }, .onMore = [&] { ++more; }});
  auto* accept = findByKey<ToonMintButton>(&busy, "toon-accept");
  EXPECT_TRUE(accept->busy());
  EXPECT_FALSE(accept->isEnabled());
  EXPECT_FALSE(findByKey<QWidget>(&busy, "toon-more")->isEnabled());
  testing::click(accept);
  testing::click(findByKey<QWidget>(&busy, "toon-more"));
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(more, 1);
}

}  // namespace
}  // namespace ostrel::ui
