// The reference for the cost of PNG: reads the 24-bit BMP files the program
// exported, lays each out as the data of a PNG image without row filters
// (a 0 filter byte, then the row's R G B bytes, top row first) and deflates
// the images one after another on one thread with zlib at level 9, window
// 2^15, memory level 8, default strategy: what libpng does for one PNG
// image. With --no-deflate it does everything but the deflating, so the
// difference between the two runs is the deflating alone.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The unfiltered PNG rows of a bottom-up 24-bit BMP; empty when it is not one.
std::vector<unsigned char> PngRows(const std::string& bmp) {
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return {};
  const std::uint32_t offset = Le32(bmp, 10);
  const std::uint32_t width = Le32(bmp, 18);
  const std::uint32_t height = Le32(bmp, 22);
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  if (width == 0 || height == 0 || width > 65536 || height > 65536 || offset + stride * height > bmp.size()) return {};
  std::vector<unsigned char> rows;
  rows.reserve((static_cast<std::size_t>(width) * 3 + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const char* src = bmp.data() + offset + stride * (height - 1 - y);
    rows.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) {
      rows.push_back(static_cast<unsigned char>(src[3 * x + 2]));
      rows.push_back(static_cast<unsigned char>(src[3 * x + 1]));
      rows.push_back(static_cast<unsigned char>(src[3 * x]));
    }
  }
  return rows;
}

// Deflated size of `data`, or 0 on failure.
std::size_t Deflate(const std::vector<unsigned char>& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  std::vector<unsigned char> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<unsigned char*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  const std::size_t size = z.total_out;
  deflateEnd(&z);
  return rc == Z_STREAM_END ? size : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool deflate = true;
  if (argc > 1 && std::strcmp(argv[1], "--no-deflate") == 0) {
    deflate = false;
    first = 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--no-deflate] BMP...\n", argv[0]);
    return 2;
  }
  std::size_t total = 0;
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string bmp{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<unsigned char> rows = PngRows(bmp);
    if (rows.empty()) {
      std::fprintf(stderr, "%s: not a 24-bit BMP\n", argv[i]);
      return 1;
    }
    total += deflate ? Deflate(rows) : rows.size();
  }
  std::printf("%zu\n", total);
  return 0;
}
