// The application's asset folder ("data/assets" beside app.so) and the lookup
// of asset names in it. The folder is set once: by the entry from the folder
// the host hands over, by tests from the build's folder.
#pragma once

#include <QString>

namespace ostrel::ui {

// Sets the folder that asset names resolve against. The first folder stays:
// a later call with another folder, or with "", changes nothing and answers
// false.
bool setAssetFolder(const QString& folder);

// The folder set, or "" before setAssetFolder.
QString assetFolder();

// The file of an asset. Screens name pictures "assets/pet/e_sit.png" and the
// sounds are named inside the folder ("pet/pop.wav"); both resolve to
// <folder>/pet/…. Answers "" while no folder is set and for a name that is
// empty, absolute or leads out of the folder.
QString assetPath(const QString& name);

}  // namespace ostrel::ui
