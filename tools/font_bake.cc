// Build step: rasterizes a TrueType face with FreeType in 1-bit mode (no
// antialiasing) at the pixel size whose line height is 16 pixels, and writes
// the glyphs of every code point the face maps as a C++ source of constant
// tables (declared in core/render/font_glyphs.h).
//
//   morvane_font_bake <face.ttf> <output.cc>
//
// Advances are FreeType's hinted advances in whole pixels; kerning is not
// applied, so a text's width is the sum of its advances.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_SYSTEM_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kLineHeight = 16;

struct Baked {
  long advance = 0;
  int left = 0;
  int top = 0;
  unsigned width = 0;
  unsigned rows = 0;
  std::size_t bits = 0;
};

void* FtAlloc(FT_Memory, long size) { return std::malloc(static_cast<std::size_t>(size)); }
void FtFree(FT_Memory, void* block) { std::free(block); }
void* FtRealloc(FT_Memory, long, long new_size, void* block) { return std::realloc(block, static_cast<std::size_t>(new_size)); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "morvane_font_bake: %s\n", message.c_str());
  return 1;
}

long RoundedPixels(FT_Pos value) { return (value + 32) >> 6; }

bool SizeFace(FT_Face face) {
  for (FT_UInt ppem = 4; ppem <= 64; ++ppem) {
    if (FT_Set_Pixel_Sizes(face, 0, ppem) != 0) return false;
    const long height = RoundedPixels(face->size->metrics.height);
    if (height == kLineHeight) return true;
    if (height > kLineHeight) break;
  }
  return false;
}

// Renders glyph `index` and appends its rows to `bits`.
bool Bake(FT_Face face, FT_UInt index, std::vector<unsigned char>* bits, Baked* out) {
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  *out = Baked{};
  out->advance = RoundedPixels(slot->advance.x);
  out->bits = bits->size();
  if (bitmap.width == 0 || bitmap.rows == 0) return true;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || !bitmap.buffer) return false;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->width = bitmap.width;
  out->rows = bitmap.rows;
  const long long pitch = (bitmap.width + 7) / 8;
  const long long stride = bitmap.pitch;
  // A negative pitch means the rows run bottom to top in memory.
  const unsigned char* top_row = stride >= 0 ? bitmap.buffer : bitmap.buffer + (static_cast<long long>(bitmap.rows) - 1) * -stride;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* source = top_row + static_cast<long long>(row) * stride;
    bits->insert(bits->end(), source, source + pitch);
  }
  return true;
}

std::string Entry(char32_t code_point, const Baked& g) {
  char line[160];
  std::snprintf(line, sizeof line, "{0x%X, %ld, %d, %d, %u, %u, %zu}", static_cast<unsigned>(code_point), g.advance, g.left,
                g.top, g.width, g.rows, g.bits);
  return line;
}

bool Fits(const Baked& g) {
  return g.advance >= 0 && g.advance < 32768 && g.left > -32768 && g.left < 32768 && g.top > -32768 && g.top < 32768 &&
         g.width < 65536 && g.rows < 65536 && g.bits < 0xFFFFFFFFu;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: morvane_font_bake <face.ttf> <output.cc>");
  const std::string input = argv[1];
  const std::string output = argv[2];

  // FT_New_Library instead of FT_Init_FreeType: the FREETYPE_PROPERTIES
  // environment variable must not change hinting and with it the pixels.
  FT_MemoryRec_ memory{nullptr, FtAlloc, FtFree, FtRealloc};
  FT_Library library = nullptr;
  if (FT_New_Library(&memory, &library) != 0) return Fail("cannot start FreeType");
  FT_Add_Default_Modules(library);
  FT_UInt interpreter = TT_INTERPRETER_VERSION_40;
  FT_Property_Set(library, "truetype", "interpreter-version", &interpreter);
  FT_Face face = nullptr;
  if (FT_New_Face(library, input.c_str(), 0, &face) != 0) return Fail("cannot open face " + input);
  if (!SizeFace(face)) return Fail("no pixel size gives a 16-pixel line height");
  const long ascender = RoundedPixels(face->size->metrics.ascender);

  std::vector<unsigned char> bits;
  std::map<FT_UInt, Baked> by_index;  // glyphs shared by several code points are stored once
  Baked notdef;
  if (!Bake(face, 0, &bits, &notdef) || !Fits(notdef)) return Fail("cannot render the .notdef glyph");
  by_index[0] = notdef;

  std::string table;
  std::size_t count = 0;
  FT_UInt index = 0;
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
    if (code > 0x10FFFF) continue;
    auto found = by_index.find(index);
    if (found == by_index.end()) {
      Baked g;
      if (!Bake(face, index, &bits, &g)) g = notdef;
      if (!Fits(g)) return Fail("glyph too large");
      found = by_index.emplace(index, g).first;
    }
    table += "  " + Entry(static_cast<char32_t>(code), found->second) + ",\n";
    ++count;
  }
  if (count == 0) return Fail("the face maps no characters");

  std::string text = "// Generated by morvane_font_bake; do not edit.\n#include \"core/render/font_glyphs.h\"\n\nnamespace morvane {\n\n";
  text += "const int kFontAscender = " + std::to_string(ascender) + ";\n";
  text += "const int kFontLineHeight = " + std::to_string(kLineHeight) + ";\n";
  text += "const FontGlyph kFontNotdef = " + Entry(0, notdef) + ";\n";
  text += "const std::size_t kFontGlyphCount = " + std::to_string(count) + ";\n";
  text += "const FontGlyph kFontGlyphs[" + std::to_string(count) + "] = {\n" + table + "};\n";
  // At least one byte, so the array is never empty.
  if (bits.empty()) bits.push_back(0);
  text += "const std::size_t kFontBitsSize = " + std::to_string(bits.size()) + ";\n";
  text += "const std::uint8_t kFontBits[" + std::to_string(bits.size()) + "] = {";
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i % 24 == 0) text += "\n ";
    text += " " + std::to_string(bits[i]) + ",";
  }
  text += "\n};\n\n}  // namespace morvane\n";

  FT_Done_Face(face);
  FT_Done_Library(library);

  // Through a temporary file, so a failed run never leaves a truncated
  // source that looks up to date.
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return Fail("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) return Fail("cannot write " + output);
  return 0;
}
