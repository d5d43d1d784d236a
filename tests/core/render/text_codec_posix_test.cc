// Windows-1252 decoding against iconv's code page table.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "core/render/text_codec.h"

namespace morvane {
namespace {

TEST(DecodeTest, Windows1252MatchesTheSystemCodePage) {
  iconv_t cd = iconv_open("UTF-32LE", "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    // iconv advances both pointers and lowers both counts as it converts, so all four are set up
    // afresh for each byte.
    char* in_ptr = &in;
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = 4;
    const std::u32string decoded = DecodeWindows1252(std::string(1, in));
    ASSERT_EQ(decoded.size(), 1u);
    // iconv signals a failed conversion by returning -1 cast to size_t, which is how a byte the
    // code page leaves undefined shows up here.
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      // Undefined in the code page: the byte stands for itself.
      EXPECT_TRUE(byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D);
      EXPECT_EQ(decoded[0], static_cast<char32_t>(byte));
    } else {
      // The four output bytes come lowest first: 0x80 yields AC 20 00 00, which joins to 0x20AC.
      EXPECT_EQ(decoded[0], static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24));
    }
  }
  iconv_close(cd);
  EXPECT_EQ(DecodeWindows1252("\x80"), U"\u20AC");
  EXPECT_EQ(DecodeWindows1252(".t\x9F\x81"), U".t\u0178\u0081");
  // The explicit length 3 keeps the zero byte; a plain literal would end at "a".
  EXPECT_EQ(DecodeWindows1252(std::string("a\0b", 3)), std::u32string(U"a\0b", 3));
}

}  // namespace
}  // namespace morvane
