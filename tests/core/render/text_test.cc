#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/render/image.h"
#include "core/render/text_codec.h"

namespace morvane {
namespace {

constexpr Rgb kBackground{40, 80, 120};

// A width x height image filled with kBackground.
Image Canvas(int width, int height) {
  Image image;
  CreateImage(image, width, height);
  for (int y = 0; y < height; ++y) DrawLine(image, 0, y, width - 1, y, kBackground);
  return image;
}

TEST(TextTest, Measure) {
  EXPECT_EQ(MeasureText(U"").width, 0);
  EXPECT_EQ(MeasureText(U"").height, 0);
  const TextExtent a = MeasureText(U"a");
  const TextExtent w = MeasureText(U"W");
  EXPECT_EQ(a.height, 16);
  EXPECT_GT(a.width, 0);
  EXPECT_GT(w.width, a.width);  // a proportional face
  EXPECT_EQ(MeasureText(U"aW").width, a.width + w.width);
  EXPECT_EQ(MeasureText(U"100%").height, 16);
  EXPECT_EQ(MeasureText(std::u32string(1000, U'W')).width, 1000 * w.width);
}

TEST(TextTest, PixelsAreExactlyTheTextColourOnATransparentBackground) {
  const std::u32string text = U".text 100% Wgjy\u00C5\u20AC";
  const TextExtent extent = MeasureText(text);
  Image canvas = Canvas(extent.width + 20, 40);
  DrawText(canvas, 10, 12, text, kWhite);
  const Image* image = &canvas;
  int text_pixels = 0;
  int min_x = INT_MAX, max_x = INT_MIN, min_y = INT_MAX, max_y = INT_MIN;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const Rgb p = image->At(x, y);
      if (p == kBackground) continue;
      ASSERT_EQ(p, kWhite) << x << "," << y;
      ++text_pixels;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  EXPECT_GT(text_pixels, 100);
  // The glyphs stay in the measured box (the line is 16 rows from the top).
  EXPECT_GE(min_x, 10);
  EXPECT_LT(max_x, 10 + extent.width);
  EXPECT_GE(min_y, 12);
  EXPECT_LT(max_y, 12 + extent.height);
  // The background between the strokes is untouched.
  EXPECT_GT(extent.width * extent.height - text_pixels, text_pixels);
}

TEST(TextTest, DrawingAdvancesByTheMeasuredWidth) {
  // "AV" drawn at once equals "A" and then "V" at A's measured width: no
  // kerning, and the pen moves exactly as MeasureText says.
  Image at_once = Canvas(80, 20);
  DrawText(at_once, 3, 2, U"AV%", kGreen);
  Image one_by_one = Canvas(80, 20);
  DrawText(one_by_one, 3, 2, U"A", kGreen);
  DrawText(one_by_one, 3 + MeasureText(U"A").width, 2, U"V", kGreen);
  DrawText(one_by_one, 3 + MeasureText(U"AV").width, 2, U"%", kGreen);
  EXPECT_EQ(at_once.pixels, one_by_one.pixels);
}

TEST(TextTest, TextOutsideTheImageIsClipped) {
  const std::u32string text = U"WWW.sample.exe";
  const int width = MeasureText(text).width;
  Image whole = Canvas(width + 8, 30);
  DrawText(whole, 4, 7, text, kWhite);

  struct Case {
    int x, y;
  };
  // Left of column 0 (only the right part shows), above row 0, below and
  // right of the image.
  const Case cases[] = {{-13, 7}, {-width + 5, 7}, {4, -9}, {4, 20}, {40, 7}, {-30, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Image shifted = Canvas(width + 8, 30);
    DrawText(shifted, c.x, c.y, text, kWhite);
    int shown = 0;
    for (int y = 0; y < shifted.height; ++y) {
      for (int x = 0; x < shifted.width; ++x) {
        const int wx = x - c.x + 4;
        const int wy = y - c.y + 7;
        const bool inside = wx >= 0 && wy >= 0 && wx < whole.width && wy < whole.height;
        const Rgb expected = inside ? whole.At(wx, wy) : kBackground;
        ASSERT_EQ(shifted.At(x, y), expected) << x << "," << y;
        shown += expected == kWhite;
      }
    }
    EXPECT_GT(shown, 0);
  }

  // Wholly outside, also where a 32-bit position sum would overflow.
  for (const Case& c : {Case{INT_MIN, 0}, Case{INT_MAX, 0}, Case{0, INT_MIN}, Case{0, INT_MAX}, Case{-width, 0}}) {
    Image outside = Canvas(50, 30);
    DrawText(outside, c.x, c.y, text, kWhite);
    for (std::size_t i = 0; i < outside.pixels.size(); i += 3) {
      ASSERT_EQ(outside.At(static_cast<int>(i / 3 % 50), static_cast<int>(i / 3 / 50)), kBackground);
    }
  }
}

TEST(TextTest, MissingGlyphsDrawTheNotdefBox) {
  // U+0378 is unassigned, U+E000 private, 0x110000 not a code point at all,
  // and the face has no glyph for the control character U+0001.
  const std::u32string missing[] = {U"\u0378", U"\uE000", std::u32string(1, char32_t{0x110000}), U"\u0001"};
  Image box = Canvas(30, 20);
  DrawText(box, 2, 2, missing[0], kWhite);
  const int width = MeasureText(missing[0]).width;
  EXPECT_GT(width, 0);
  EXPECT_NE(box.At(2 + 1, 2 + 5), kBackground);  // the box's left edge
  for (const auto& text : missing) {
    EXPECT_EQ(MeasureText(text).width, width);
    Image drawn = Canvas(30, 20);
    DrawText(drawn, 2, 2, text, kWhite);
    EXPECT_EQ(drawn.pixels, box.pixels);
  }
}

TEST(DecodeTest, DisplayNameIsUtf8WhenValidElseWindows1252) {
  struct Case {
    std::string bytes;
    std::u32string expected;
  };
  const Case cases[] = {
      {"plain.exe", U"plain.exe"},
      {"", U""},
      {"caf\xC3\xA9.exe", U"caf\u00E9.exe"},
      {"\xE2\x82\xAC", U"\u20AC"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      // Not UTF-8: the whole name is read as Windows-1252.
      {"caf\xE9.exe", U"caf\u00E9.exe"},
      {"\xC3\xA9\x80", U"\u00C3\u00A9\u20AC"},  // valid start, stray byte later
      {"\xC3", U"\u00C3"},                      // cut short
      {"\xC0\xAF", U"\u00C0\u00AF"},            // overlong "/"
      {"\xE0\x80\xAF", U"\u00E0\u20AC\u00AF"},  // overlong
      {"\xED\xA0\x80", U"\u00ED\u00A0\u20AC"},  // surrogate
      {"\xF4\x90\x80\x80", U"\u00F4\u0090\u20AC\u20AC"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", U"\u00F5\u20AC\u20AC\u20AC"},
      {"\xE2\x82", U"\u00E2\u201A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(DecodeDisplayName(c.bytes), c.expected);
  }
}

TEST(EncodeTest, Utf8RoundTripsWhatTheDecodersYield) {
  for (const std::string bytes : {"plain.exe", "", "caf\xC3\xA9.exe", "\xE2\x82\xAC\xF0\x9F\x98\x80",
                                  "\xF4\x8F\xBF\xBF", "\x7F\xC2\x80"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(EncodeUtf8(DecodeDisplayName(bytes)), bytes);
  }
  EXPECT_EQ(EncodeUtf8(DecodeWindows1252("\x80\x81\xFF")), "\xE2\x82\xAC\xC2\x81\xC3\xBF");
  // Nothing that is not a Unicode scalar value gets through.
  EXPECT_EQ(EncodeUtf8(std::u32string{0xD800, U'a', 0x110000}), "\xEF\xBF\xBD" "a" "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace morvane
