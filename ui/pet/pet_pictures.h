// The home scene's pictures from the asset folder ("assets/pet/e_sit.png"),
// decoded once and kept in the pixmap cache under their asset name, so that
// the scene and the preloading share one copy.
#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace ostrel::ui {

// The map: drawn only through the scene's copy scaled to its size, so its
// full decode (1200 x 1280, 6 MB) is never kept.
inline const QString kPetMapPicture = QStringLiteral("assets/pet/mapbg.jpg");
// The scene's first paint needs these too; named once, so the decode ahead
// and the paint ask for the same asset.
inline const QString kPetCloudPicture = QStringLiteral("assets/pet/cloud_1.png");
inline const QString kPetHolePicture = QStringLiteral("assets/pet/e_hole.png");
inline const QString kPetPeekPicture = QStringLiteral("assets/pet/e_peek.png");

// `asset` from the cache, decoded into it on first use; null when it cannot be read.
QPixmap petPicture(const QString& asset);

// `asset` decoded from its file (or taken from its decode ahead), not kept.
QPixmap decodePetPicture(const QString& asset);

// Starts decoding `assets` in this order on a worker thread, so the first
// paint finds them done; each is held until its first use.
void decodePetPicturesAhead(const QStringList& assets);

// The map decoded and scaled to cover `world` (the scene's world box, aligned
// at its bottom centre), both on the worker, so the scene's first paint finds
// it ready. It replaces a map decoded ahead for another box.
void decodePetMapAhead(QSizeF world);

// How many decodes ahead are held, not yet taken.
qsizetype petPicturesHeldAhead();

// The map scaled to cover `world`: from its decode ahead for that box, else
// decoded and scaled here; null when it cannot be read.
QPixmap petMapCovering(QSizeF world);

// Drops the decodes ahead not yet used (one running is waited for), so no
// decode outlives the scene that asked for it.
void dropPetPicturesAhead();

// Puts `asset` into the cache ahead of its first use (nothing when it is
// there; the map is left to the scene's scaled copy).
void preloadPetPicture(const QString& asset);

}  // namespace ostrel::ui
