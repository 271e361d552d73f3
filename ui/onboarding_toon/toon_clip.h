// The five clips of the cartoon onboarding and the names of their assets: a
// poster picture and a looping video each, in a dark and (all but the hub) a
// light variant, portrait 9:16.
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace ostrel::ui {

// `protected` is a C++ keyword: the last clip is protected_.
enum class ToonClip { shieldUp, hub, world, levelWifi, protected_ };

inline size_t qHash(ToonClip clip, size_t seed = 0) noexcept { return ::qHash(static_cast<int>(clip), seed); }

inline constexpr ToonClip kToonClips[] = {ToonClip::shieldUp, ToonClip::hub, ToonClip::world, ToonClip::levelWifi,
                                          ToonClip::protected_};

QString stem(ToonClip clip);
bool hasLightVariant(ToonClip clip);
// Of the part of a clip that does not fit the stage vertically, the share cut
// off at the top.
double verticalFactor(ToonClip clip);

// "toon_" + stem, + "_light" for a light variant when not dark.
QString file(ToonClip clip, bool dark);
// "assets/onboarding_toon/" + file + ".mp4" and + ".jpg".
QString video(ToonClip clip, bool dark);
QString poster(ToonClip clip, bool dark);

// Where the clip's picture lies on a stage of `stage`: as wide as the stage or
// as the stage's height allows at 9:16, whichever is wider, centred
// horizontally, cut vertically by the clip's factor. The screen places its
// gags on the same frame.
QRectF videoFrame(ToonClip clip, QSizeF stage);

}  // namespace ostrel::ui
