// The engine's texts are UTF-16, as the platform it models keeps them.
#pragma once

#include <string>
#include <string_view>

#include "common/err.h"

namespace ostrel::platform::wfp {

// Fails on bytes that are not valid UTF-8.
Result<std::u16string> Utf8ToUtf16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace ostrel::platform::wfp
