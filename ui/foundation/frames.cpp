#include "ui/foundation/frames.h"

#include <QCoreApplication>
#include <QTimer>

namespace ostrel::ui {
namespace {

struct FrameHost {
  PostFrameRegistrar registrar = nullptr;
  void* context = nullptr;
};

FrameHost& frameHost() {
  static FrameHost host;
  return host;
}

void runAndDelete(void* data) {
  std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()>*>(data));
  if (*callback) (*callback)();
}

}  // namespace

void installFrameHost(PostFrameRegistrar registrar, void* context) { frameHost() = {registrar, context}; }

AppFrames& AppFrames::instance() {
  static AppFrames frames;
  return frames;
}

void AppFrames::addPostFrameCallback(std::function<void()> callback) {
  const FrameHost& host = frameHost();
  if (host.registrar != nullptr) {
    host.registrar(host.context, &runAndDelete, new std::function<void()>(std::move(callback)));
    return;
  }
  // Without a host a frame is the loop's next turn: a frame asked for alone
  // (scheduleFrame) needs nothing, and an empty callback must not be run.
  if (!callback) return;
  QTimer::singleShot(0, QCoreApplication::instance(), std::move(callback));
}

void AppFrames::scheduleFrame() { addPostFrameCallback({}); }

}  // namespace ostrel::ui
