// Text in the built-in font: DejaVu Sans Bold in 1-bit glyphs rasterized at
// build time (platform/font_glyphs.h), so every text pixel is exactly the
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

#include "platform/font_glyphs.h"
#include "platform/raster.h"
#include "platform/raster_internal.h"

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

// Windows-1252 code points of the bytes 0x80..0x9F; the five codes the
// code page leaves undefined map to themselves.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(std::string_view text, std::u32string* out) {
  out->clear();
  out->reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out->push_back(lead);
      ++i;
      continue;
    }
    int extra;
    char32_t code_point;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      code_point = lead & 0x1Fu;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      code_point = lead & 0x0Fu;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      code_point = lead & 0x07u;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3Fu);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return false;
    out->push_back(code_point);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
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

void DrawText(int number, int x, int y, std::u32string_view text, Rgb colour) {
  Image* image = FindImageForDrawing(number);
  if (!image) return;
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

std::u32string DecodeWindows1252(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : char32_t{byte});
  }
  return out;
}

std::u32string DecodeDisplayName(std::string_view text) {
  std::u32string out;
  if (DecodeUtf8(text, &out)) return out;
  return DecodeWindows1252(text);
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace morvane
