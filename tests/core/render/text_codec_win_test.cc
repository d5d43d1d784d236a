// Windows-1252 decoding against the system's own code page table.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/render/text_codec.h"

namespace morvane {
namespace {

TEST(DecodeTest, Windows1252MatchesTheSystemCodePage) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char in = static_cast<char>(byte);
    wchar_t out = 0;
    ASSERT_EQ(MultiByteToWideChar(1252, 0, &in, 1, &out, 1), 1);
    const std::u32string decoded = DecodeWindows1252(std::string(1, in));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0], static_cast<char32_t>(out));
  }
}

}  // namespace
}  // namespace morvane
