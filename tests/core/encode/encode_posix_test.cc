// Encoder tests of the libpng and libjpeg encoders: read back with the same
// libraries, JPEG quality, the libraries' own limits, and a write cut short
// by the file size limit.
#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs stdio.h first.
#include <jpeglib.h>

#include "core/encode/encode.h"
#include "core/render/image.h"
#include "tests/core/encode/encode_test_support.h"
#include "tests/support/file_size_limit_posix.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::Pattern;

// --- PNG read-back with libpng ---------------------------------------------

struct PngSource {
  const std::string* bytes;
  std::size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes->size() - source->pos < length) png_error(png, "truncated");
  std::copy_n(source->bytes->data() + source->pos, length, reinterpret_cast<char*>(out));
  source->pos += length;
}

void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool ReadPngInner(png_structp png, png_infop info, PngSource* source) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, PngRead);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

struct PngFile {
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  Image image;
};

bool DecodePng(const std::string& bytes, PngFile* out) {
  PngSource source{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = ReadPngInner(png, info, &source);
  if (ok) {
    png_uint_32 width = 0, height = 0;
    png_get_IHDR(png, info, &width, &height, &out->bit_depth, &out->colour_type, &out->interlace, nullptr, nullptr);
    out->image.width = static_cast<int>(width);
    out->image.height = static_cast<int>(height);
    png_bytepp rows = png_get_rows(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < height; ++y) out->image.pixels.insert(out->image.pixels.end(), rows[y], rows[y] + row_bytes);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

TEST(EncodePngTest, LibpngReadsBackThePixels) {
  const Image image = Pattern(37, 23);
  std::string png;
  ASSERT_TRUE(EncodeImage(image, ImageFormat::kPng, 10, &png));
  PngFile decoded;
  ASSERT_TRUE(DecodePng(png, &decoded));
  EXPECT_EQ(decoded.bit_depth, 8);
  EXPECT_EQ(decoded.colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
  EXPECT_EQ(decoded.image.width, 37);
  EXPECT_EQ(decoded.image.height, 23);
  EXPECT_EQ(decoded.image.pixels, image.pixels);
}

// --- JPEG read-back with libjpeg -------------------------------------------

struct JpegFail {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFail*>(info->err)->jump, 1); }

struct JpegFile {
  int width = 0;
  int height = 0;
  int components = 0;
  int dc_quant = 0;  // luminance table's DC entry: shows the quality used
  std::vector<std::uint8_t> pixels;
};

bool DecodeJpegInner(jpeg_decompress_struct* info, JpegFail* fail, const std::string* bytes, JpegFile* out) {
  info->err = jpeg_std_error(&fail->manager);
  fail->manager.error_exit = JpegErrorExit;
  if (setjmp(fail->jump)) {
    jpeg_destroy_decompress(info);
    return false;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<unsigned long>(bytes->size()));
  jpeg_read_header(info, TRUE);
  out->dc_quant = info->quant_tbl_ptrs[0] ? info->quant_tbl_ptrs[0]->quantval[0] : -1;
  info->out_color_space = JCS_RGB;
  // Plain chroma replication: smoothed upsampling would blend colours
  // across the sharp block edges of the test image.
  info->do_fancy_upsampling = FALSE;
  jpeg_start_decompress(info);
  out->width = static_cast<int>(info->output_width);
  out->height = static_cast<int>(info->output_height);
  out->components = info->output_components;
  out->pixels.resize(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 3);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(info->output_scanline) * static_cast<std::size_t>(out->width) * 3;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  jpeg_destroy_decompress(info);
  return true;
}

bool DecodeJpeg(const std::string& bytes, JpegFile* out) {
  jpeg_decompress_struct info{};
  JpegFail fail{};
  return DecodeJpegInner(&info, &fail, &bytes, out);
}

TEST(EncodeJpegTest, DecodesToTheSizeAndNearTheColours) {
  // Flat 16x16 blocks, aligned with the encoder's blocks, like a histogram's
  // black background with green and red bars.
  Image image;
  image.width = 64;
  image.height = 32;
  const Rgb colours[] = {kBlack, kGreen, kRed, kWhite, {40, 80, 120}, kBlack, kGreen, {200, 200, 0}};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgb c = colours[(y / 16) * 4 + x / 16];
      image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b});
    }
  }
  std::string jpeg;
  ASSERT_TRUE(EncodeImage(image, ImageFormat::kJpeg, 10, &jpeg));
  JpegFile decoded;
  ASSERT_TRUE(DecodeJpeg(jpeg, &decoded));
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(decoded.height, 32);
  EXPECT_EQ(decoded.components, 3);
  EXPECT_EQ(decoded.dc_quant, 1);  // quality 100
  ASSERT_EQ(decoded.pixels.size(), image.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) worst = std::max(worst, std::abs(decoded.pixels[i] - image.pixels[i]));
  EXPECT_LE(worst, 6);
}

TEST(EncodeJpegTest, QualityIsTheClampedSettingTimesTen) {
  const Image image = Pattern(24, 16);
  // The luminance table's DC entry is 16 at quality 50 and scales with it;
  // quality 0 is taken as 1 by libjpeg and limited to 255 for baseline.
  struct Case {
    int setting;
    int dc_quant;
  };
  const Case cases[] = {{10, 1}, {11, 1}, {INT_MAX, 1}, {5, 16}, {1, 80}, {0, 255}, {-7, 255}, {INT_MIN, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::string jpeg;
    ASSERT_TRUE(EncodeImage(image, ImageFormat::kJpeg, c.setting, &jpeg));
    JpegFile decoded;
    ASSERT_TRUE(DecodeJpeg(jpeg, &decoded));
    EXPECT_EQ(decoded.dc_quant, c.dc_quant);
  }
}

TEST(EncodeTest, LibraryLimitsFailWithoutEndingTheProcess) {
  // Wider than JPEG allows (65500) and than libpng writes by default
  // (1000000): both libraries report the error through our handlers.
  Image too_wide_for_jpeg = Pattern(70000, 1);
  Image too_wide_for_png = Pattern(1000001, 1);
  std::string out;
  EXPECT_FALSE(EncodeImage(too_wide_for_jpeg, ImageFormat::kJpeg, 10, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(EncodeImage(too_wide_for_png, ImageFormat::kPng, 10, &out));
  EXPECT_TRUE(out.empty());
  // The libraries still work afterwards.
  EXPECT_TRUE(EncodeImage(Pattern(3, 3), ImageFormat::kJpeg, 10, &out));
  EXPECT_TRUE(EncodeImage(Pattern(3, 3), ImageFormat::kPng, 10, &out));
}

class SaveImageLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateImage(image_, 256, 200); }

  Image image_;
  test::TempDir dir_;
};

TEST_F(SaveImageLimitTest, AFileThatCannotBeWrittenWhollyIsRemoved) {
  // In a child process whose file size limit lets only the first 1000 bytes
  // of the 150 KB bitmap through.
  const std::string path = dir_.File("cut.bmp");
  EXPECT_TRUE(test::InChildWithFileSizeLimit(1000, [&] { return !SaveImage(image_, path, ImageFormat::kBmp, 10); }))
      << "SaveImage reported success";
  EXPECT_FALSE(test::FileExists(path));
}

}  // namespace
}  // namespace morvane
