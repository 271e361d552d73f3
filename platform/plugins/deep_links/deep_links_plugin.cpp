/*
 * Exposes deep links to the UI over the plug-in's channel and receives launches handed over
 * through a local socket. At construction, the process's own arguments are converted to UI strings
 * and scanned for a link, which getInitialLink answers from then on. A LaunchReceiver on the
 * hand-over socket calls Deliver for each launch received. Deliver raises the window, then emits
 * 'launch' and, when a link is found, 'link'. HandOverToRunningInstance is the sending side: it
 * passes this process's arguments to that socket, with a 2-second limit on each wait.
 */
#include "platform/plugins/deep_links/deep_links_plugin.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QtDebug>
#include <chrono>

#include "platform/plugins/deep_links/launch_handover.h"
#include "platform/window/window.h"
#include "platform/window/process_command_line.h"

namespace ostrel::platform::plugins {
namespace {

using namespace std::chrono_literals;

// How long a second instance waits for the running one to answer one try.
constexpr auto kHandOverTimeout = 2s;

// The first command-line entry is dropped; a missing or empty command line gives no arguments.
std::vector<std::string> OwnLaunchArguments() {
  auto commandLine = window::ProcessCommandLine();
  if (!commandLine || commandLine->empty()) return {};
  return std::vector<std::string>(commandLine->begin() + 1, commandLine->end());
}

class DeepLinksPlugin : public engine::Plugin {
 public:
  // Members are initialised in declaration order, so channel_ and initialLink_ exist before
  // receiver_, whose handler uses them. A failed Listen only logs a warning, and getInitialLink
  // keeps working.
  explicit DeepLinksPlugin(engine::PluginRegistrar& registrar)
      : registrar_(registrar),
        channel_(registrar.Channel()),
        initialLink_(LinkAmong(ArgumentsToStrings(OwnLaunchArguments()))),
        receiver_(HandOverSocketPath(), [this](const std::vector<std::string>& arguments) { Deliver(arguments); }) {
    channel_.SetMethod(QStringLiteral("getInitialLink"), [this](const QVariant&) {
      return engine::PluginResult::Value(initialLink_ ? QVariant(*initialLink_) : QVariant());
    });
    if (!receiver_.Listen()) qWarning("deep links: cannot receive launches of later instances");
  }

 private:
  // The window is raised before the events are emitted, and 'launch' always precedes the optional
  // 'link'.
  void Deliver(const std::vector<std::string>& arguments) {
    BringWindowForward();
    const QStringList strings = ArgumentsToStrings(arguments);
    channel_.Emit(QStringLiteral("launch"), strings);
    if (auto link = LinkAmong(strings)) channel_.Emit(QStringLiteral("link"), *link);
  }

  // The user started the program again: the window they have comes to the
  // front, restored when minimised, as the shell's showWindow does.
  void BringWindowForward() {
    QWidget* view = registrar_.View();
    QWidget* top = view != nullptr ? view->window() : nullptr;
    // Returns when there is no view, when the view's top window is the view itself, or when
    // IsWindow rejects it.
    if (top == nullptr || top == view || !window::IsWindow(top)) return;
    if (window::IsWindowMinimized(top)) window::ShowWindow(top, window::ShowCommand::Restore);
    window::ShowWindow(top, window::ShowCommand::Show);
    window::SetForegroundWindow(top);
  }

  engine::PluginRegistrar& registrar_;
  engine::PluginChannel& channel_;
  std::optional<QString> initialLink_;
  LaunchReceiver receiver_;
};

}  // namespace

void RegisterDeepLinksPlugin(engine::PluginRegistrar* registrar) {
  if (registrar == nullptr) return;
  registrar->AddPlugin(std::make_unique<DeepLinksPlugin>(*registrar));
}

bool HandOverToRunningInstance() {
  return SendLaunch(HandOverSocketPath(), OwnLaunchArguments(), kHandOverTimeout);
}

// The pattern needs a letter and at least one more scheme character before the colon, so 'C:\x'
// fails; strict QUrl parsing then rejects malformed matches. The argument is returned exactly as
// given, not re-serialised by QUrl.
std::optional<QString> LinkAmong(const QStringList& arguments) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
  for (const QString& argument : arguments) {
    if (!scheme.match(argument).hasMatch()) continue;
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) return argument;
  }
  return std::nullopt;
}

QStringList ArgumentsToStrings(const std::vector<std::string>& arguments) {
  QStringList strings;
  for (const auto& argument : arguments) {
    // A fresh decoder per argument keeps one argument's error from marking the next. A bad
    // argument keeps its place as an empty string, so indices still line up with the input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(argument.data(), static_cast<qsizetype>(argument.size())));
    strings.push_back(decoder.hasError() ? QString() : text);
  }
  return strings;
}

}  // namespace ostrel::platform::plugins
