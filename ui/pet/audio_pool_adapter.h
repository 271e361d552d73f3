// A pool of the audio plug-in as a PetSfxPool (private to PetSfx).
#pragma once

#include <QtGlobal>

#include "ui/pet/pet_sfx.h"

namespace ostrel::ui {

// Registration name of the audio plug-in.
inline constexpr char kAudioPlugin[] = "audio";

class PetSfx::AudioPoolAdapter final : public PetSfxPool {
 public:
  explicit AudioPoolAdapter(qint64 poolId) : _poolId(poolId) {}

  // Creates the plug-in's pool; fails with PlatformException (the plug-in's
  // code, or "bad_result" for an answer that is no pool id).
  static QCoro::Task<std::shared_ptr<PetSfxPool>> create(PetSfxPoolRequest request);

  QCoro::Task<PetSfxStop> start(double volume) override;
  QCoro::Task<void> dispose() override;

 private:
  const qint64 _poolId;
};

}  // namespace ostrel::ui
