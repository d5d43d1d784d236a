// Image encoders and saving an image to a file. BMP is written here; PNG
// and JPEG come from the platform's encoders (raster_internal.h).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/files.h"
#include "platform/raster.h"
#include "platform/output_file.h"
#include "platform/raster_internal.h"

namespace morvane {
namespace {

// Width, height and pixel buffer agree and the image is not empty.
bool Encodable(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  const std::uint64_t expected = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * 3;
  return image.pixels.size() == expected;
}

// --- BMP -------------------------------------------------------------------

void PutLe16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string* out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// BITMAPFILEHEADER + BITMAPINFOHEADER, 24 bits per pixel, BI_RGB, rows
// bottom-up in B G R order, each padded to a multiple of 4 bytes.
bool EncodeBmp(const Image& image, std::string* out) {
  constexpr std::uint32_t kHeaders = 14 + 40;
  constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch
  const std::uint64_t stride = (static_cast<std::uint64_t>(image.width) * 3 + 3) & ~std::uint64_t{3};
  const std::uint64_t data_size = stride * static_cast<std::uint64_t>(image.height);
  if (data_size > std::numeric_limits<std::int32_t>::max() - kHeaders) return false;
  const auto file_size = static_cast<std::uint32_t>(kHeaders + data_size);

  out->clear();
  out->reserve(file_size);
  out->append("BM");
  PutLe32(out, file_size);
  PutLe32(out, 0);         // reserved
  PutLe32(out, kHeaders);  // offset of the pixel data
  PutLe32(out, 40);        // BITMAPINFOHEADER size
  PutLe32(out, static_cast<std::uint32_t>(image.width));
  PutLe32(out, static_cast<std::uint32_t>(image.height));  // positive: bottom-up
  PutLe16(out, 1);                                         // planes
  PutLe16(out, 24);                                        // bits per pixel
  PutLe32(out, 0);                                         // BI_RGB
  PutLe32(out, static_cast<std::uint32_t>(data_size));
  PutLe32(out, kPixelsPerMetre);
  PutLe32(out, kPixelsPerMetre);
  PutLe32(out, 0);  // colours used
  PutLe32(out, 0);  // important colours

  const std::size_t header_end = out->size();
  out->resize(file_size);  // the padding bytes stay zero
  char* dst = out->data() + header_end;
  for (int y = image.height - 1; y >= 0; --y, dst += stride) {
    const std::uint8_t* src = ImageRow(image, y);
    for (int x = 0; x < image.width; ++x, src += 3) {
      dst[3 * x] = static_cast<char>(src[2]);
      dst[3 * x + 1] = static_cast<char>(src[1]);
      dst[3 * x + 2] = static_cast<char>(src[0]);
    }
  }
  return true;
}

}  // namespace

bool EncodeImage(const Image& image, ImageFormat format, int setting, std::string* out) {
  out->clear();
  if (!Encodable(image)) return false;
  bool ok = false;
  switch (format) {
    case ImageFormat::kBmp:
      ok = EncodeBmp(image, out);
      break;
    case ImageFormat::kPng:
      ok = EncodePng(image, out);
      break;
    case ImageFormat::kJpeg:
      ok = EncodeJpeg(image, std::clamp(setting, 0, 10) * 10, out);
      break;
  }
  if (!ok) out->clear();
  return ok;
}

WriteOutcome SaveImage(int number, const std::string& path, ImageFormat format, int setting, OutputTarget target,
                       const FileIdentity& input) {
  const Image* image = FindImage(number);
  if (!image || path.empty()) return WriteOutcome::kFailed;
  std::string bytes;
  if (!EncodeImage(*image, format, setting, &bytes)) return WriteOutcome::kFailed;
  return WriteOutputFile(path, bytes, target, input);
}

bool SaveImage(int number, const std::string& path, ImageFormat format, int setting) {
  return SaveImage(number, path, format, setting, OutputTarget::kNamedByUser, FileIdentity{}) == WriteOutcome::kWritten;
}

}  // namespace morvane
