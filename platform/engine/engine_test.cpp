/*
 * Tests the plug-in channel and the engine host through TestEntry, an entrypoint linked into the
 * program that records what it saw in the global entrySeen. Each fixture test starts the test
 * application and resets entrySeen. It then builds a ViewController around StartWithEntrypoint and
 * pumps events with ProcessEventsUntil until the first frame has run the entrypoint and its
 * callbacks. Checks cover path resolution, when the entrypoint runs relative to registration,
 * callback order, the kept host going dead after teardown, delegate dispatch, view deletion, and
 * the order in which plug-ins and channels go.
 */
#include "platform/engine/engine.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

#include "platform/window/test_application.h"

namespace ostrel::platform::engine {
namespace {

using window::ProcessEventsUntil;
using window::TestApplication;

// A method the channel does not offer gives ok false with the code "unimplemented".
TEST(PluginChannelTest, MethodsAndUnknownNames) {
  PluginChannel channel;
  channel.SetMethod("double", [](const QVariant& v) { return PluginResult::Value(v.toInt() * 2); });
  const PluginResult doubled = channel.Invoke("double", 21);
  EXPECT_TRUE(doubled.ok);
  EXPECT_EQ(doubled.value.toInt(), 42);
  const PluginResult missing = channel.Invoke("triple", 1);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.errorCode, "unimplemented");
}

TEST(PluginChannelTest, EventsWaitForTheListenerInOrderAndBounded) {
  PluginChannel channel;
  // With kMaxPendingEvents at 64, emitting 70 events with no listener drops the six oldest, so
  // values 6 to 69 stay queued and arrive in order when the listener is set.
  for (int i = 0; i < static_cast<int>(PluginChannel::kMaxPendingEvents) + 6; ++i) channel.Emit("e", i);
  std::vector<int> got;
  channel.SetEventListener([&](const QString&, const QVariant& data) { got.push_back(data.toInt()); });
  ASSERT_EQ(got.size(), PluginChannel::kMaxPendingEvents);
  EXPECT_EQ(got.front(), 6);  // the oldest were dropped
  EXPECT_EQ(got.back(), static_cast<int>(PluginChannel::kMaxPendingEvents) + 5);
  // Once a listener is set, an event reaches it at once.
  channel.Emit("e", -1);
  EXPECT_EQ(got.back(), -1);
}

// What the linked-in entrypoint saw.
struct EntrySeen {
  int calls = 0;
  std::vector<std::string> arguments;
  bool foundWindowPlugin = false;
  // Starts true so the test proves TestEntry actually set it false.
  bool foundUnknown = true;
  int abiVersion = 0;
  std::string assetsPath;
  int afterFrame = 0;  // runs of the callback the entry registered
  // What the UI keeps of the host.
  PluginChannel* (*findPlugin)(void*, const char*) = nullptr;
  void (*addPostFrameCallback)(void*, void (*)(void*), void*) = nullptr;
  void* context = nullptr;
} entrySeen;

// Besides recording the host, it registers a post-frame callback and adds a QLabel to the view for
// the ordering and teardown tests.
int TestEntry(OstrelAppHost* host) {
  ++entrySeen.calls;
  entrySeen.arguments = *host->arguments;
  entrySeen.foundWindowPlugin = host->findPlugin(host->context, "window_manager") != nullptr;
  entrySeen.foundUnknown = host->findPlugin(host->context, "nothing") != nullptr;
  entrySeen.abiVersion = host->abiVersion;
  entrySeen.assetsPath = host->assetsPath;
  entrySeen.findPlugin = host->findPlugin;
  entrySeen.addPostFrameCallback = host->addPostFrameCallback;
  entrySeen.context = host->context;
  // The entrypoint runs inside RenderFrame before postFrame_ is taken, so this callback runs after
  // this same first frame.
  host->addPostFrameCallback(host->context, [](void*) { ++entrySeen.afterFrame; }, nullptr);
  new QLabel(QStringLiteral("ui"), host->view);
  return 0;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    // Resets the global record so each test starts with zero calls.
    entrySeen = {};
  }
  Project project_ = [] {
    // A relative folder, so the paths resolve against the test executable's folder.
    Project p = Project::InFolder("data");
    p.entrypointArguments = {"--autostart", "ostrel://go/home"};
    return p;
  }();
};

TEST_F(EngineTest, ProjectPathsInTheFolder) {
  EXPECT_EQ(project_.appLibraryPath, std::filesystem::path("data/app.so"));
  EXPECT_EQ(project_.icuDataPath, std::filesystem::path("data/icudtl.dat"));
  EXPECT_EQ(project_.assetsPath, std::filesystem::path("data/assets"));
  EXPECT_EQ(ResolveProjectPath("data/app.so"),
            std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "data/app.so");
  EXPECT_EQ(ResolveProjectPath("/abs/app.so"), std::filesystem::path("/abs/app.so"));
}

TEST_F(EngineTest, MissingLibraryGivesNoEngine) {
  // Loading fails, so Start returns null and the controller makes neither engine nor view.
  Project missing = Project::InFolder("/nonexistent-folder");
  EXPECT_EQ(Engine::Start(missing), nullptr);
  ViewController controller(100, 100, missing);
  EXPECT_EQ(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
}

TEST_F(EngineTest, EntrypointRunsFromTheLoopAfterRegistrationThenTheFrameCallback) {
  ViewController controller(320, 200, Engine::StartWithEntrypoint(project_, TestEntry));
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_NE(controller.view(), nullptr);
  Engine* engine = controller.engine();
  EXPECT_EQ(controller.view()->GetNativeWindow()->size(), QSize(320, 200));

  // Registered after creation, still before the entrypoint runs.
  engine->GetRegistrarForPlugin("deep_links");
  engine->GetRegistrarForPlugin("window_manager");
  engine->GetRegistrarForPlugin("deep_links");
  EXPECT_EQ(engine->PluginNames(), (std::vector<std::string>{"deep_links", "window_manager"}));
  int callbacks = 0;
  engine->SetNextFrameCallback([&] { ++callbacks; });
  // AttachView only scheduled a frame; the entrypoint waits for the event loop.
  EXPECT_EQ(entrySeen.calls, 0);

  ASSERT_TRUE(ProcessEventsUntil([&] { return callbacks > 0; }));
  EXPECT_EQ(entrySeen.calls, 1);
  EXPECT_EQ(entrySeen.arguments, project_.entrypointArguments);
  EXPECT_TRUE(entrySeen.foundWindowPlugin);
  EXPECT_FALSE(entrySeen.foundUnknown);
  EXPECT_GE(engine->framesRendered(), 1);

  // The callback is one-shot; later frames do not run it again.
  controller.view()->ForceRedraw();
  const int frames = engine->framesRendered();
  ASSERT_TRUE(ProcessEventsUntil([&] { return engine->framesRendered() > frames; }));
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(entrySeen.calls, 1);
}

TEST_F(EngineTest, TheUiGetsTheAssetsFolderAndItsOwnCallbacksBesideTheHosts) {
  ViewController controller(10, 10, Engine::StartWithEntrypoint(project_, TestEntry));
  Engine* engine = controller.engine();
  int hostCallbacks = 0;
  bool uiCallbackFirst = false;
  engine->SetNextFrameCallback([&] {
    ++hostCallbacks;
    uiCallbackFirst = entrySeen.afterFrame == 1;
  });
  // Both run after the first frame, with the UI's callback ahead of the host's.
  ASSERT_TRUE(ProcessEventsUntil([&] { return entrySeen.afterFrame > 0 && hostCallbacks > 0; }));
  EXPECT_TRUE(uiCallbackFirst) << "the UI's work after a frame starts before the host shows its window";
  EXPECT_EQ(entrySeen.abiVersion, 2);
  // Both sides resolve to the executable's folder joined with data/assets, already in absolute,
  // normalized form.
  EXPECT_EQ(std::filesystem::path(entrySeen.assetsPath), ResolveProjectPath("data/assets"));
  EXPECT_TRUE(std::filesystem::path(entrySeen.assetsPath).is_absolute());
  EXPECT_EQ(hostCallbacks, 1) << "the UI's callback does not replace the host's";

  // Each runs once; a callback registered during a frame's callbacks waits for the next.
  std::vector<std::string> order;
  // A callback added while callbacks run goes to the emptied list and schedules one more frame.
  // The frame count therefore grows by two: one frame runs "first" and "second", the next runs
  // "next frame".
  engine->AddPostFrameCallback([&] {
    order.push_back("first");
    engine->AddPostFrameCallback([&] { order.push_back("next frame"); });
  });
  engine->AddPostFrameCallback([&] { order.push_back("second"); });
  const int frames = engine->framesRendered();
  ASSERT_TRUE(ProcessEventsUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "next frame"}));
  EXPECT_EQ(engine->framesRendered(), frames + 2);
  // The entry's callback ran once and was not kept.
  EXPECT_EQ(entrySeen.afterFrame, 1);
  EXPECT_EQ(hostCallbacks, 1);
}

// Qt destroys the UI's objects after the engine, and they may still ask for a
// plug-in (a store read as a page goes): the host they kept answers nothing.
TEST_F(EngineTest, TheHostTheUiKeptAnswersNothingOnceTheEngineIsGone) {
  {
    ViewController controller(10, 10, Engine::StartWithEntrypoint(project_, TestEntry));
    controller.engine()->GetRegistrarForPlugin("window_manager");
    // Waits until the first frame has run the entrypoint and its callback.
    ASSERT_TRUE(ProcessEventsUntil([&] { return entrySeen.afterFrame > 0; }));
    ASSERT_NE(entrySeen.findPlugin(entrySeen.context, "window_manager"), nullptr);
  }
  // Stop nulled the link's engine, so the kept findPlugin answers null.
  EXPECT_EQ(entrySeen.findPlugin(entrySeen.context, "window_manager"), nullptr);
  // Through the dead link this registers nothing, so afterFrame stays 1.
  entrySeen.addPostFrameCallback(entrySeen.context, [](void*) { ++entrySeen.afterFrame; }, nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(entrySeen.afterFrame, 1);
}

// Delegates run in the order added, across registrars; a answers only Close, with 5.
TEST_F(EngineTest, TopLevelMessagesGoToTheFirstDelegateThatAnswers) {
  ViewController controller(10, 10, Engine::StartWithEntrypoint(project_, TestEntry));
  Engine* engine = controller.engine();
  PluginRegistrar* a = engine->GetRegistrarForPlugin("a");
  PluginRegistrar* b = engine->GetRegistrarForPlugin("b");
  std::vector<std::string> order;
  const int first = a->AddTopLevelMessageDelegate([&](auto, window::Message m, auto, auto) -> std::optional<window::LResult> {
    order.push_back("a");
    if (m == window::Message::Close) return 5;
    return std::nullopt;
  });
  b->AddTopLevelMessageDelegate([&](auto, auto, auto, auto) -> std::optional<window::LResult> {
    order.push_back("b");
    return 9;
  });
  // For Close, a answers and b is never called; for Size, a declines and b answers 9, so the order
  // is a, a, b.
  EXPECT_EQ(engine->HandleTopLevelWindowMessage(nullptr, window::Message::Close, 0, 0), 5);
  EXPECT_EQ(engine->HandleTopLevelWindowMessage(nullptr, window::Message::Size, 0, 0), 9);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a", "b"}));
  a->RemoveTopLevelMessageDelegate(first);
  // With a's delegate removed, b answers Close.
  EXPECT_EQ(engine->HandleTopLevelWindowMessage(nullptr, window::Message::Close, 0, 0), 9);
}

TEST_F(EngineTest, ReleaseDeletesTheViewAndItsContents) {
  auto controller = std::make_unique<ViewController>(10, 10, Engine::StartWithEntrypoint(project_, TestEntry));
  QPointer<QWidget> view = controller->view()->GetNativeWindow();
  ASSERT_TRUE(ProcessEventsUntil([&] { return entrySeen.calls == 1; }));
  // The QLabel was added to the view by TestEntry.
  QPointer<QWidget> content = view->findChild<QLabel*>();
  ASSERT_TRUE(content);
  QSignalSpy fonts(controller->engine(), &Engine::fontsReloaded);
  // fontsReloaded is emitted synchronously, so the spy counts it at once.
  controller->engine()->ReloadSystemFonts();
  EXPECT_EQ(fonts.count(), 1);
  // Destroying the controller deletes the widget and its label child, which nulls both QPointers.
  controller.reset();
  EXPECT_FALSE(view);
  EXPECT_FALSE(content);
}

// A plug-in that still looks at its channel while it goes.
class ChannelWatcher : public Plugin {
 public:
  ChannelWatcher(PluginChannel& channel, bool& sawMethod, bool& sawListener)
      : channel_(channel), sawMethod_(sawMethod), sawListener_(sawListener) {
    // Registers a method so the destructor can see whether the channel was cleared.
    channel_.SetMethod("m", [](const QVariant&) { return PluginResult::Value(); });
  }
  // Runs inside plugins_.clear() in ~PluginRegistrar, after channel_.Clear() but while channel_
  // still exists.
  ~ChannelWatcher() override {
    sawMethod_ = channel_.HasMethod("m");
    sawListener_ = channel_.HasEventListener();
    channel_.Emit("gone");
  }

 private:
  PluginChannel& channel_;
  bool& sawMethod_;
  bool& sawListener_;
};

TEST_F(EngineTest, PluginsGoAfterTheirChannelIsClearedButBeforeItIsDestroyed) {
  bool sawMethod = true, sawListener = true;
  int heard = 0;
  {
    ViewController controller(10, 10, Engine::StartWithEntrypoint(project_, TestEntry));
    PluginRegistrar* registrar = controller.engine()->GetRegistrarForPlugin("watcher");
    registrar->AddPlugin(std::make_unique<ChannelWatcher>(registrar->Channel(), sawMethod, sawListener));
    registrar->Channel().SetEventListener([&](const QString&, const QVariant&) { ++heard; });
  }
  // Clear ran first, so the method and listener are gone, and "gone" was only queued, never
  // delivered, leaving heard at 0.
  EXPECT_FALSE(sawMethod);
  EXPECT_FALSE(sawListener);
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace ostrel::platform::engine
