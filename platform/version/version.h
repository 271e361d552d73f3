// The version of an executable file. Our programs carry a note of four numbers
// in their bytes, the text "OSTREL-FILEVERSION:" followed by
// major.minor.patch.build (each 0..65535, 1 to 5 digits) and then a byte that
// is neither a digit nor a point (or the end of the file). The build embeds it
// with ostrel_embed_version_note(); a setup program carries the same note.
// The first well-formed note in the file counts.
#pragma once

#include <cstdint>
#include <string>

#include "common/err.h"

namespace ostrel::platform::version {

inline constexpr std::string_view kNoteMarker = "OSTREL-FILEVERSION:";

struct Version {
  uint16_t major = 0, minor = 0, patch = 0, build = 0;
  bool operator==(const Version&) const = default;
};

// The note's text for `v`, as it is embedded ("OSTREL-FILEVERSION:1.2.3.4").
std::string Note(const Version& v);

// Reads the note of the file at `path`; a file without one fails with
// "no version note".
Result<Version> ReadFile(const std::string& path);

}  // namespace ostrel::platform::version
