// Raster images held under numbers, drawn with one-pixel lines and text in
// the built-in font, resized with area averaging and saved as BMP, PNG or
// JPEG. All images are 24-bit RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"

namespace morvane {

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kRed{255, 0, 0};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows top to bottom, R G B per pixel

  Rgb At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

// Creates image `number` (width x height, black); replaces any image that
// already has that number.
void CreateImage(int number, int width, int height);
// The image under `number`, or nullptr when there is none.
const Image* FindImage(int number);
// Removes image `number`, giving its memory back for the next image; its
// pending copies are made first. Nothing when there is no such image.
void ReleaseImage(int number);
// Removes every image (end of the run, tests).
void ReleaseImages();

// Draws a one-pixel line; both end points are painted, pixels outside the
// image are left out. Does nothing when the image does not exist.
void DrawLine(int number, int x0, int y0, int x1, int y1, Rgb colour);

struct TextExtent {
  int width = 0;
  int height = 0;
};

// Width and height of `text` in the built-in font (DejaVu Sans Bold, 1-bit,
// 16-pixel line height); 0 and 0 for "".
TextExtent MeasureText(std::u32string_view text);
// Draws `text` with its top left corner at (x, y); only the glyphs' own
// pixels are painted, in `colour`. Anything outside the image is clipped.
void DrawText(int number, int x, int y, std::u32string_view text, Rgb colour);

// Decodes 8-bit text as Windows-1252 (undefined codes map to themselves).
std::u32string DecodeWindows1252(std::string_view text);
// Decodes a file name as the user sees it: UTF-8 when it is valid UTF-8,
// otherwise Windows-1252.
std::u32string DecodeDisplayName(std::string_view text);
// Encodes text as UTF-8; a surrogate or a value above U+10FFFF, which no
// decoder above yields, becomes U+FFFD.
std::string EncodeUtf8(std::u32string_view text);

// Copies image `from` to number `to` (replacing it). Nothing when `from`
// does not exist.
void CopyImage(int from, int to);
// Resizes image `number` to width x height with area averaging: every target
// pixel is the exact area-weighted mean of the source pixels it covers.
void ResizeImage(int number, int width, int height);

enum class ImageFormat { kBmp, kPng, kJpeg };

// Encodes `image`: BMP uncompressed 24-bit; PNG 8-bit RGB, not interlaced,
// no row filtering, compression level 9; JPEG with libjpeg defaults and
// quality = clamp(setting, 0, 10) * 10. False on failure.
bool EncodeImage(const Image& image, ImageFormat format, int setting, std::string* out);
// Encodes images 0..count) side by side: the calling thread and up to
// `workers` threads each take the next image not yet taken. `image_at(i)`
// gives image i (null fails it); it is called on the calling thread, in
// order: just before image i is encoded when one thread encodes (BMP, which
// is a plain copy, always is encoded by the calling thread alone), else for
// every image before any is encoded. `deliver` is called on the calling
// thread for image 0, 1, 2, ... in that order, as soon as that image is
// encoded, with whether encoding succeeded and the bytes (empty on failure;
// deliver may take them); from then on image i is not read again. When
// `deliver` returns false no further image is delivered or started.
using ImageAt = std::function<const Image*(std::size_t index)>;
using DeliverEncoded = std::function<bool(std::size_t index, bool ok, std::string& bytes)>;
void EncodeImagesInOrder(std::size_t count, const ImageAt& image_at, ImageFormat format, int setting,
                         unsigned workers, const DeliverEncoded& deliver);
// Saves image `number` to `path` as an export file (see output_file.h):
// written whole or not at all, never over the file `input`.
WriteOutcome SaveImage(int number, const std::string& path, ImageFormat format, int setting, OutputTarget target,
                       const FileIdentity& input);
// The same for a path the user named, with no input to protect; false when
// the image does not exist or the file cannot be written completely.
bool SaveImage(int number, const std::string& path, ImageFormat format, int setting);

}  // namespace morvane
