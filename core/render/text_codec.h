// Text codecs: how 8-bit text from the input (section names) and from the
// system (file names) becomes code points, and how code points become UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Decodes 8-bit text as Windows-1252 (undefined codes map to themselves).
std::u32string DecodeWindows1252(std::string_view text);
// Decodes a file name as the user sees it: UTF-8 when it is valid UTF-8,
// otherwise Windows-1252.
std::u32string DecodeDisplayName(std::string_view text);
// Encodes text as UTF-8; a surrogate or a value above U+10FFFF, which no
// decoder above yields, becomes U+FFFD.
std::string EncodeUtf8(std::u32string_view text);

}  // namespace morvane
