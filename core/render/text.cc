// Text in the built-in font: DejaVu Sans Bold in 1-bit glyphs rasterized at
// build time (core/render/font_glyphs.h), so every text pixel is exactly the
// text colour, nothing is loaded or looked up at run time, and the same
// pixels come out on every machine.
//
// Glyphs are placed at whole-pixel pen positions using their hinted
// advances, without kerning: the width MeasureText reports is exactly the
// distance DrawText moves the pen, which is what right-aligned captions
// rely on.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/render/font_glyphs.h"
#include "core/render/image.h"

namespace morvane {
namespace {

// The glyph for `code_point`; code points the face does not map (and values
// that are no code point at all) get the face's .notdef glyph.
const FontGlyph& GlyphFor(char32_t code_point) {
  const FontGlyph* end = kFontGlyphs + kFontGlyphCount;
  const FontGlyph* found =
      std::lower_bound(kFontGlyphs, end, code_point, [](const FontGlyph& g, char32_t c) { return g.code_point < c; });
  return found != end && found->code_point == code_point ? *found : kFontNotdef;
}

bool GlyphBit(const FontGlyph& glyph, long long row, long long column) {
  const std::size_t pitch = (static_cast<std::size_t>(glyph.width) + 7) / 8;
  const std::size_t at = glyph.bits + static_cast<std::size_t>(row) * pitch + static_cast<std::size_t>(column / 8);
  return (kFontBits[at] & (0x80 >> (column % 8))) != 0;
}

}  // namespace

TextExtent MeasureText(std::u32string_view text) {
  if (text.empty()) return {};
  long long width = 0;
  for (const char32_t code_point : text) {
    width += GlyphFor(code_point).advance;
    if (width > INT_MAX) break;
  }
  return {static_cast<int>(std::min<long long>(width, INT_MAX)), kFontLineHeight};
}

void DrawText(Image& target, int x, int y, std::u32string_view text, Rgb colour) {
  Image* image = &target;
  // Positions in 64 bits: a long text far off the image cannot overflow.
  const long long baseline = static_cast<long long>(y) + kFontAscender;
  long long pen = x;
  for (const char32_t code_point : text) {
    // Glyphs start at most a few pixels left of their pen position, so
    // once the pen is far right of the image nothing more can show.
    if (pen >= image->width + 16LL * kFontLineHeight) break;
    const FontGlyph& glyph = GlyphFor(code_point);
    const long long left = pen + glyph.left;
    const long long top = baseline - glyph.top;
    pen += glyph.advance;
    // The part of the glyph's bitmap that falls inside the image.
    const long long first_column = std::max(0LL, -left);
    const long long end_column = std::min<long long>(glyph.width, image->width - left);
    const long long first_row = std::max(0LL, -top);
    const long long end_row = std::min<long long>(glyph.rows, image->height - top);
    for (long long row = first_row; row < end_row; ++row) {
      for (long long column = first_column; column < end_column; ++column) {
        if (GlyphBit(glyph, row, column)) PutPixel(*image, static_cast<int>(left + column), static_cast<int>(top + row), colour);
      }
    }
  }
}

}  // namespace morvane
