// Test helpers that are the same on every platform.
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/test_util.h"

namespace morvane::test {

// Pads `start` with folders named only with d until the whole path, "/" and `name` included, is
// `length` characters, then creates the folders but not the file. A `start` that is already long
// enough gets no padding.
std::string DeepPath(const std::string& start, std::size_t length, const std::string& name) {
  std::string folder = start;
  const std::size_t want = length - 1 - name.size();
  while (folder.size() < want) {
    const std::size_t left = want - folder.size();
    // Each part costs one more character for its "/". With 202 left, a part of 200 would leave 1,
    // so it shrinks to 199 and the next round adds "/d".
    std::size_t part = left - 1 < 200 ? left - 1 : 200;
    // Never leave room for "/" alone.
    if (left - (part + 1) == 1) --part;
    folder += "/" + std::string(part, 'd');
  }
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

FileIdentity IdentityOf(const std::string& path) {
  InputFile file(path);
  return file.Identity();
}

bool DecodeBmp(const std::string& b, Image* image) {
  // The casts to unsigned char keep bytes of 0x80 and above from being sign-extended into the
  // result.
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8)); };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  const std::uint32_t data = u32(10);
  const auto width = static_cast<std::int32_t>(u32(18));
  const auto raw_height = static_cast<std::int32_t>(u32(22));
  if (u16(28) != 24 || u32(30) != 0 || width <= 0 || raw_height == 0) return false;
  const bool bottom_up = raw_height > 0;
  const int height = bottom_up ? raw_height : -raw_height;
  // BMP rows are padded to a multiple of 4 bytes: width 2 gives (6 + 3) & ~3 = 8.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  // Checked before `image` is touched, so a false return leaves it as it was.
  if (b.size() < data + stride * static_cast<std::size_t>(height)) return false;
  image->width = width;
  image->height = height;
  image->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
  for (int y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with height 3, y = 0 reads stored
    // row 2.
    const std::size_t row = data + stride * static_cast<std::size_t>(bottom_up ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      const std::size_t src = row + static_cast<std::size_t>(x) * 3;
      const std::size_t dst = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      // BMP stores blue, green, red; Image holds red first.
      image->pixels[dst] = static_cast<std::uint8_t>(b[src + 2]);
      image->pixels[dst + 1] = static_cast<std::uint8_t>(b[src + 1]);
      image->pixels[dst + 2] = static_cast<std::uint8_t>(b[src]);
    }
  }
  return true;
}

}  // namespace morvane::test
