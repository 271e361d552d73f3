// Test support: loops the test drives by hand, made by a factory that keeps a
// record of each (the stage owns the loops and deletes them when it is done).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

#include "ui/onboarding_toon/toon_loop.h"

namespace ostrel::ui::testing {

class FakeToonLoop;

struct FakeToonLoopRecord {
  QString asset;
  int prepared = 0;
  int disposed = 0;
  bool playing = false;
  FakeToonLoop* loop = nullptr;  // null once the stage deleted it
};

class FakeToonLoop final : public ToonLoop {
 public:
  explicit FakeToonLoop(std::shared_ptr<FakeToonLoopRecord> record) : _record(std::move(record)) {
    _record->loop = this;
  }
  ~FakeToonLoop() override { _record->loop = nullptr; }

  void prepare() override { ++_record->prepared; }
  void play() override { _record->playing = true; }
  void pause() override { _record->playing = false; }
  void dispose() override { ++_record->disposed; }
  QImage frame() const override { return _frame; }

  // Shows `colour` as the video and turns ready.
  void becomeReady(QColor colour = Qt::magenta) {
    _frame = QImage(54, 96, QImage::Format_RGB32);
    _frame.fill(colour);
    emit frameChanged();
    _ready.setValue(true);
  }
  void fail() {
    _ready.setValue(false);
    _failed.setValue(true);
  }

 private:
  std::shared_ptr<FakeToonLoopRecord> _record;
  QImage _frame;
};

struct FakeToonLoops {
  std::vector<std::shared_ptr<FakeToonLoopRecord>> made;

  ToonLoopFactory factory() {
    return [this](const QString& asset) {
      auto record = std::make_shared<FakeToonLoopRecord>();
      record->asset = asset;
      made.push_back(record);
      return std::make_unique<FakeToonLoop>(record);
    };
  }
  // The latest loop made for `asset`.
  FakeToonLoopRecord* last(const QString& asset) const {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if ((*it)->asset == asset) return it->get();
    }
    return nullptr;
  }
};

}  // namespace ostrel::ui::testing
