// The built-in font: DejaVu Sans Bold, rasterized by FreeType in 1-bit mode
// at build time (tools/font_bake.cc) into constant tables, so a run never
// loads or looks up a font and the same pixels come out on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

struct FontGlyph {
  char32_t code_point;
  std::int16_t advance;  // pen movement, whole pixels (hinted)
  std::int16_t left;     // bitmap's left column relative to the pen
  std::int16_t top;      // bitmap's top row, counted upwards from the baseline
  std::uint16_t width;   // bitmap size in pixels
  std::uint16_t rows;
  std::uint32_t bits;  // offset into kFontBits; rows of (width + 7) / 8 bytes, high bit first
};

// Baseline distance from the top of a line, and the line height, in pixels.
extern const int kFontAscender;
extern const int kFontLineHeight;
// The face's .notdef glyph, drawn for every code point the face lacks.
extern const FontGlyph kFontNotdef;
// The glyphs of every code point the face maps, sorted by code point.
extern const FontGlyph kFontGlyphs[];
extern const std::size_t kFontGlyphCount;
extern const std::uint8_t kFontBits[];
extern const std::size_t kFontBitsSize;

}  // namespace morvane
