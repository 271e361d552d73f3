/*
 * Drives the url_launcher plug-in through its channel, in a view controller started with an empty
 * entry point. The first test routes a private scheme to RecordingHandler with
 * QDesktopServices::setUrlHandler, so a successful launch can be seen without a real program. It
 * then checks that each malformed argument is refused with bad_arguments and never reaches the
 * handler. The second test points the XDG folder variables at an empty temporary folder, captures
 * every log message during the call, and checks that the result is false and that no printed line
 * holds part of the address.
 */
#include "platform/plugins/url_launcher/url_launcher_plugin.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include "common/testing/temp_dir.h"
#include "platform/window/test_application.h"

namespace ostrel::platform::plugins {
namespace {

// Takes the addresses of the test's own scheme in place of a real program.
class RecordingHandler : public QObject {
  Q_OBJECT

 public:
  // Every address the desktop services handed over, in order.
  QList<QUrl> opened;
  // Q_INVOKABLE because setUrlHandler calls the slot by its name, "open".
  Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

// Returns 0 at once, so the engine starts without doing any work of its own.
int EmptyEntry(OstrelAppHost*) { return 0; }

TEST(UrlLauncherPluginTest, OpensAbsoluteAddressesAndRefusesBadArguments) {
  window::TestApplication();
  RecordingHandler handler;
  // From here until unsetUrlHandler, openUrl on ostreltest addresses calls handler.open.
  QDesktopServices::setUrlHandler("ostreltest", &handler, "open");

  engine::ViewController controller(10, 10,
                                    engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
  engine::PluginRegistrar* registrar = controller.engine()->GetRegistrarForPlugin(kUrlLauncherPluginName);
  RegisterUrlLauncherPlugin(registrar);
  engine::PluginChannel& channel = registrar->Channel();

  const engine::PluginResult opened =
      channel.Invoke("launchUrl", QVariantMap{{"url", "ostreltest://open/page?x=1"}, {"mode", "externalApplication"}});
  ASSERT_TRUE(opened.ok) << opened.errorMessage.toStdString();
  EXPECT_EQ(opened.value, QVariant(true));
  // The address reaches the handler unchanged, query included.
  EXPECT_EQ(handler.opened, QList<QUrl>{QUrl("ostreltest://open/page?x=1")});

  const QVariant refused[] = {
      QVariant(QString("ostreltest://x")),                                     // not a map
      QVariant(QVariantMap{{"url", 5}}),                                       // not a string
      QVariant(QVariantMap{{"url", "relative/path"}}),                         // no scheme
      QVariant(QVariantMap{{"url", "ostreltest://x"}, {"mode", "inAppWebView"}}),  // another mode
  };
  for (const QVariant& arguments : refused) {
    const engine::PluginResult result = channel.Invoke("launchUrl", arguments);
    EXPECT_FALSE(result.ok) << arguments.toString().toStdString();
    EXPECT_EQ(result.errorCode, "bad_arguments");
  }
  // Still one: none of the refused arguments reached the handler.
  EXPECT_EQ(handler.opened.size(), 1);
  // Unregistered before the stack-held handler goes out of scope.
  QDesktopServices::unsetUrlHandler("ostreltest");
}

// Filled by Record; a plain function pointer cannot capture, so the lines live in a global that is
// cleared before use.
QStringList printed;
void Record(QtMsgType, const QMessageLogContext&, const QString& message) { printed << message; }

TEST(UrlLauncherPluginTest, MailWithoutAProgramIsRefusedAndNothingOfItIsPrinted) {
  window::TestApplication();
  // A desktop that names no program for mail, whatever this machine has.
  ostrel::testing::TempDir empty("no-mail-program");
  // The user and system lists for both config and data folders all point to the one empty folder.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
    qputenv(name, QByteArray::fromStdString(empty.path()));
  }
  engine::ViewController controller(10, 10,
                                    engine::Engine::StartWithEntrypoint(engine::Project::InFolder("data"), EmptyEntry));
  engine::PluginRegistrar* registrar = controller.engine()->GetRegistrarForPlugin(kUrlLauncherPluginName);
  RegisterUrlLauncherPlugin(registrar);

  printed.clear();
  // Record sits below the plug-in's own handler during the call, so the plug-in passes its
  // rewritten lines on to Record.
  const QtMessageHandler previous = qInstallMessageHandler(Record);
  const engine::PluginResult result = registrar->Channel().Invoke(
      "launchUrl", QVariantMap{{"url", "mailto:support@example.com?body=account%20acc_secret%20me%40example.com"},
                               {"mode", "externalApplication"}});
  qInstallMessageHandler(previous);
  ASSERT_TRUE(result.ok);
  // ok is true but the value is false: having no program is a result, not an error.
  EXPECT_EQ(result.value, QVariant(false));
  // An empty log passes as well; every line that was printed must lack the account text.
  for (const QString& line : printed) EXPECT_FALSE(line.contains("acc_secret")) << line.toStdString();
}

}  // namespace
}  // namespace ostrel::platform::plugins

#include "url_launcher_plugin_test.moc"
