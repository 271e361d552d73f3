// The font family "TwemojiFlags": the fallback that draws the flags of
// countries (two regional-indicator symbols) and the pictographs the text font
// lacks, stood in for by the system's colour emoji font.
#pragma once

#include <QFont>

namespace ostrel::ui {

inline constexpr char kFlagFontFamily[] = "TwemojiFlags";

// Makes "TwemojiFlags" a substitute name for the colour emoji font. Called
// once at start-up, before the first text is laid out. Answers whether that
// font is installed (without it, flags fall back to the letters of their code).
bool registerFlagFont();

// Fills the toolkit's font database on a worker (its functions are
// thread-safe), so the first text laid out on the UI thread does not wait for
// the scan of the installed fonts.
void fillFontDatabaseAside();

// `base` with "TwemojiFlags" as the fallback after its own family, which comes
// first under the installed family it resolves to (an alias such as "Sans
// Serif" would let the emoji font draw spaces and digits).
QFont withFlagFont(const QFont& base);

}  // namespace ostrel::ui
