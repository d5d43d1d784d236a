/*
 * Encodes images as BMP, PNG and JPEG and checks the results by reading them back. The format
 * tests build an image in memory, decode the encoded bytes and compare size, settings and pixels
 * with the source. The PNG and JPEG helpers turn library errors into a false return through setjmp
 * and longjmp, since the libraries' error handlers must not return. The tests for parallel
 * encoding and saving compare their output with what EncodeImage gives for the same image, so they
 * rest on the format tests.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs stdio.h first.
#include <jpeglib.h>

#include "platform/raster.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

// width x height with a different colour in every pixel.
Image Pattern(int width, int height) {
  // Rows go in top to bottom, unpadded, three bytes a pixel. The casts keep the low eight bits: x
  // = 9, y = 0 starts with 279 - 256 = 23.
  Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.pixels.push_back(static_cast<std::uint8_t>(x * 31 + y));
      image.pixels.push_back(static_cast<std::uint8_t>(y * 17 + 3));
      image.pixels.push_back(static_cast<std::uint8_t>((x ^ y) * 5 + 128));
    }
  }
  return image;
}

// A plain char of 0x80 or more may be negative and would fill the upper bits with ones, hence the
// unsigned char casts. The top byte is widened before its shift to keep it out of an int's sign
// bit. The caller must ensure that at + 3 is inside the string.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                                    static_cast<unsigned char>(b[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
unsigned Le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t Be32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 | static_cast<unsigned char>(b[at + 1]) << 16 |
         static_cast<unsigned char>(b[at + 2]) << 8 | static_cast<unsigned char>(b[at + 3]);
}

TEST(EncodeBmpTest, HeadersAndRoundTrip) {
  // The widths cover each possible row padding: 7 pixels are 21 bytes plus 3, 256 need none, 1
  // needs 1 and 2 need 2.
  for (const auto& [width, height] : {std::pair{7, 5}, std::pair{256, 200}, std::pair{1, 1}, std::pair{2, 3}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const Image image = Pattern(width, height);
    std::string bmp;
    ASSERT_TRUE(EncodeImage(image, ImageFormat::kBmp, 10, &bmp));
    // Rounds the row up to a multiple of four, (21 + 3) / 4 * 4 = 24 for width 7.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    ASSERT_EQ(bmp.size(), 54 + stride * static_cast<std::size_t>(height));
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 10), 54u);  // pixel data right after the two headers
    EXPECT_EQ(Le32(bmp, 14), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(static_cast<std::int32_t>(Le32(bmp, 18)), width);
    EXPECT_EQ(static_cast<std::int32_t>(Le32(bmp, 22)), height);  // positive: bottom-up
    EXPECT_EQ(Le16(bmp, 26), 1u);
    EXPECT_EQ(Le16(bmp, 28), 24u);
    EXPECT_EQ(Le32(bmp, 30), 0u);  // BI_RGB
    EXPECT_EQ(Le32(bmp, 34), stride * static_cast<std::size_t>(height));
    // The first stored row is the bottom one, in B G R order.
    const Rgb bottom_left = image.At(0, height - 1);
    EXPECT_EQ(static_cast<unsigned char>(bmp[54]), bottom_left.b);
    EXPECT_EQ(static_cast<unsigned char>(bmp[56]), bottom_left.r);
    for (std::size_t pad = static_cast<std::size_t>(width) * 3; pad < stride; ++pad) EXPECT_EQ(bmp[54 + pad], '\0');
    Image decoded;
    ASSERT_TRUE(test::DecodeBmp(bmp, &decoded));
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.pixels, image.pixels);
  }
}

// --- PNG read-back with libpng ---------------------------------------------

struct PngSource {
  const std::string* bytes;
  std::size_t pos;
};

// libpng expects all the requested bytes or no return, and png_error leaves through PngFail.
// Because pos moves only after this check, it never passes the size and the unsigned subtraction
// can't wrap.
void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes->size() - source->pos < length) png_error(png, "truncated");
  std::copy_n(source->bytes->data() + source->pos, length, reinterpret_cast<char*>(out));
  source->pos += length;
}

// Makes the setjmp in ReadPngInner yield 1. The message is dropped, so callers see only false.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Keeps the setjmp in a function that holds nothing but pointers it never changes, so a jump
// leaves no local with an uncertain value and skips no destructor. The caller still owns png and
// info and frees them on both paths.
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
    // The rows belong to the libpng structs, so they are copied before the destroy call below. An
    // 8-bit RGB row of width 37 is 111 bytes, packed as in Image.
    png_bytepp rows = png_get_rows(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < height; ++y) out->image.pixels.insert(out->image.pixels.end(), rows[y], rows[y] + row_bytes);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

TEST(EncodePngTest, DecodesPixelExactWithTheStatedSettings) {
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

  // The compressed stream: every row uses filter type 0 (none), and the zlib
  // header says maximum compression.
  std::string idat;
  // Walks the chunks after the 8-byte signature. Length, type and CRC add 12 bytes to the data, so
  // an IHDR with 13 bytes runs from 8 to 33. Several IDAT chunks form one zlib stream, hence the
  // joining.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Be32(png, at);
    if (png.compare(at + 4, 4, "IDAT") == 0) idat += png.substr(at + 8, length);
    at += 12 + length;
  }
  ASSERT_GE(idat.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(idat[1]) >> 6, 3);  // FLEVEL: slowest, best
  const std::size_t row_bytes = 1 + 37 * 3;
  std::vector<unsigned char> raw(row_bytes * 23);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // raw_size goes in as the capacity and comes back as the bytes produced. Too much data fails the
  // call; too little is caught by the next comparison.
  ASSERT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())), Z_OK);
  ASSERT_EQ(raw_size, raw.size());
  for (int y = 0; y < 23; ++y) EXPECT_EQ(raw[static_cast<std::size_t>(y) * row_bytes], 0) << y;
}

// --- JPEG read-back with libjpeg -------------------------------------------

struct JpegFail {
  // Has to stay the first member: JpegErrorExit gets a pointer to this manager and casts it to the
  // enclosing JpegFail to find the jump buffer.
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

// What must survive a jump lives in the caller and is reached through pointers that never change
// here. On failure out may be partly filled, so it counts only when the result is true.
bool DecodeJpegInner(jpeg_decompress_struct* info, JpegFail* fail, const std::string* bytes, JpegFile* out) {
  // The order matters. jpeg_std_error sets every handler, so error_exit is replaced after it; the
  // default one would end the process. The setjmp comes before jpeg_create_decompress, which can
  // already report an error.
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
  // Output settings belong between jpeg_read_header, which sets the defaults, and
  // jpeg_start_decompress, which acts on them. RGB is also why the buffer below has three bytes a
  // pixel.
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
      // Picks from two rows of four blocks: x = 40, y = 20 gives 1 * 4 + 2 = 6, the second green
      // one.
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
  // The bytes become int before the subtraction, so a difference can be negative and doesn't wrap.
  // JPEG rounds even at quality 100, hence a limit instead of equality.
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
  // libjpeg scales the table by 5000 / quality percent below 50 and by 200 - 2 * quality from
  // there on. Setting 1 is quality 10, and 500 percent of 16 is 80; setting 10 gives 0, which is
  // raised to 1. INT_MAX and INT_MIN would overflow an int if multiplied by ten before the clamp.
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

TEST(EncodeTest, UnencodableImagesFailWithoutEndingTheProcess) {
  Image empty;
  Image mismatched = Pattern(4, 4);
  mismatched.pixels.pop_back();
  // Wider than JPEG allows (65500) and than libpng writes by default
  // (1000000): both libraries report the error through our handlers.
  Image too_wide_for_jpeg = Pattern(70000, 1);
  Image too_wide_for_png = Pattern(1000001, 1);
  for (const ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng, ImageFormat::kJpeg}) {
    SCOPED_TRACE(static_cast<int>(format));
    // Filled beforehand to show that a failed call empties the output instead of leaving old
    // bytes.
    std::string out = "stale";
    EXPECT_FALSE(EncodeImage(empty, format, 10, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(EncodeImage(mismatched, format, 10, &out));
  }
  std::string out;
  EXPECT_FALSE(EncodeImage(too_wide_for_jpeg, ImageFormat::kJpeg, 10, &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(EncodeImage(too_wide_for_png, ImageFormat::kPng, 10, &out));
  EXPECT_TRUE(out.empty());
  // The libraries still work afterwards.
  EXPECT_TRUE(EncodeImage(Pattern(3, 3), ImageFormat::kJpeg, 10, &out));
  EXPECT_TRUE(EncodeImage(Pattern(3, 3), ImageFormat::kPng, 10, &out));
}

// --- Encoding several images side by side -----------------------------------

TEST(EncodeImagesInOrderTest, DeliversEveryImageInOrderWithTheBytesOfOneAtATime) {
  std::vector<Image> storage;
  for (int k = 0; k < 9; ++k) storage.push_back(Pattern(40 + 7 * k, 30 + k));
  // The pointers are taken once storage is complete, since a later push_back could move the images
  // and leave them dangling.
  std::vector<const Image*> images;
  for (const Image& image : storage) images.push_back(&image);
  images[4] = nullptr;  // a missing image fails, the others go on
  for (const ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng, ImageFormat::kJpeg}) {
    for (const unsigned workers : {0u, 1u, 3u, 20u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " with " + std::to_string(workers) + " workers");
      std::vector<std::size_t> order;
      // The callback appends to order without a lock, so it depends on deliveries coming one at a
      // time. It encodes each image again on its own to get the expected bytes.
      EncodeImagesInOrder(images, format, 10, workers, [&](std::size_t i, bool ok, std::string& bytes) {
        order.push_back(i);
        std::string expected;
        EXPECT_EQ(ok, images[i] != nullptr) << i;
        if (images[i] != nullptr) {
          EXPECT_TRUE(EncodeImage(*images[i], format, 10, &expected));
          EXPECT_EQ(bytes, expected) << i;
        }
        return true;
      });
      EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
  }
}

TEST(EncodeImagesInOrderTest, NothingIsDeliveredAfterDeliverSaysStop) {
  const Image image = Pattern(64, 64);
  const std::vector<const Image*> images(12, &image);
  for (const unsigned workers : {0u, 1u, 3u}) {
    std::vector<std::size_t> order;
    EncodeImagesInOrder(images, ImageFormat::kPng, 10, workers, [&](std::size_t i, bool, std::string&) {
      order.push_back(i);
      // False at index 2 stops the run, but 2 itself has been delivered. Workers may have encoded
      // later images by then, and those must not be delivered.
      return i < 2;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2})) << workers;
  }
}

// --- Saving ------------------------------------------------------------------

class SaveImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateImage(1, 256, 200);
    DrawLine(1, 0, 100, 255, 0, kGreen);
    DrawLine(1, 10, 199, 10, 100, kRed);
  }
  void TearDown() override { ReleaseImages(); }

  test::TempDir dir_;
};

TEST_F(SaveImageTest, WritesTheEncodedBytes) {
  for (const ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng, ImageFormat::kJpeg}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::string expected;
    ASSERT_TRUE(EncodeImage(*FindImage(1), format, 10, &expected));
    // A longer file already there is replaced, not partly overwritten.
    const std::string path = dir_.Write("out", std::string(expected.size() + 1000, 'x'));
    ASSERT_TRUE(SaveImage(1, path, format, 10));
    EXPECT_EQ(test::ReadFileBytes(path), expected);
  }
  Image decoded;
  ASSERT_TRUE(SaveImage(1, dir_.File("back.bmp"), ImageFormat::kBmp, 10));
  ASSERT_TRUE(test::DecodeBmp(test::ReadFileBytes(dir_.File("back.bmp")), &decoded));
  EXPECT_EQ(decoded.pixels, FindImage(1)->pixels);
}

TEST_F(SaveImageTest, FailuresLeaveNoFileBehind) {
  EXPECT_FALSE(SaveImage(1, dir_.File("no/such/folder/out.png"), ImageFormat::kPng, 10));
  EXPECT_FALSE(test::FileExists(dir_.File("no")));
  EXPECT_FALSE(SaveImage(2, dir_.File("missing-image.png"), ImageFormat::kPng, 10));
  EXPECT_FALSE(SaveImage(1, "", ImageFormat::kBmp, 10));
  EXPECT_FALSE(SaveImage(1, dir_.path(), ImageFormat::kBmp, 10));  // a directory
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{});

  CreateImage(3, 0, 0);
  EXPECT_FALSE(SaveImage(3, dir_.File("empty.bmp"), ImageFormat::kBmp, 10));
  EXPECT_FALSE(test::FileExists(dir_.File("empty.bmp")));
}

TEST_F(SaveImageTest, AFileThatCannotBeWrittenWhollyIsRemoved) {
  // In a child process whose file size limit lets only the first 1000 bytes
  // of the 150 KB bitmap through.
  const std::string path = dir_.File("cut.bmp");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ kills the process at the limit. When it is ignored, the write returns an
    // error instead.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit code is inverted: 0 means that SaveImage reported failure. _exit skips destructors
    // and exit handlers, so the child doesn't clean up the temporary folder the parent still
    // needs.
    _exit(SaveImage(1, path, ImageFormat::kBmp, 10) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit code, so this check comes before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "SaveImage reported success";
  EXPECT_FALSE(test::FileExists(path));
}

}  // namespace
}  // namespace morvane
