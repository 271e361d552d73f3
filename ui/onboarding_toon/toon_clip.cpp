/*
 * Maps each clip to its asset names and to the rectangle its 9:16 picture takes on a stage. stem
 * feeds file, file feeds video and poster, and verticalFactor feeds videoFrame.
 */
#include "ui/onboarding_toon/toon_clip.h"

#include <algorithm>

namespace ostrel::ui {

QString stem(ToonClip clip) {
  switch (clip) {
    case ToonClip::shieldUp: return QStringLiteral("shield_up");
    case ToonClip::hub: return QStringLiteral("hub");
    case ToonClip::world: return QStringLiteral("world");
    case ToonClip::levelWifi: return QStringLiteral("level_wifi");
    case ToonClip::protected_: return QStringLiteral("protected");
  }
  return {};
}

// Only the hub has no light asset, so file keeps the hub's dark name in light mode too.
bool hasLightVariant(ToonClip clip) { return clip != ToonClip::hub; }

double verticalFactor(ToonClip clip) {
  switch (clip) {
    case ToonClip::shieldUp: return 0.72;
    case ToonClip::hub: return 0.62;
    case ToonClip::world: return 0.78;
    case ToonClip::levelWifi: return 0.80;
    case ToonClip::protected_: return 0.58;
  }
  return 0.5;
}

QString file(ToonClip clip, bool dark) {
  QString name = "toon_" + stem(clip);
  if (!dark && hasLightVariant(clip)) name += "_light";
  return name;
}

QString video(ToonClip clip, bool dark) { return "assets/onboarding_toon/" + file(clip, dark) + ".mp4"; }

QString poster(ToonClip clip, bool dark) { return "assets/onboarding_toon/" + file(clip, dark) + ".jpg"; }

QRectF videoFrame(ToonClip clip, QSizeF stage) {
  // Example: a 390×300 stage gives max(390, 168.75) = 390 wide and 693.33 high. That overflows by
  // 393.33 px, and the hub's 0.62 puts y at −243.87 with x at 0.
  const double width = std::max(stage.width(), stage.height() * 9 / 16);
  const double height = width * 16 / 9;
  return {(stage.width() - width) / 2, (stage.height() - height) * verticalFactor(clip), width, height};
}

}  // namespace ostrel::ui
