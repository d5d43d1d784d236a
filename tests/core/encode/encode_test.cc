// Encoder tests that hold on every platform: the PNG is checked with zlib
// alone, chunk by chunk, and against a file libpng wrote for the same image.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <new>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/encode/encode.h"
#include "core/render/image.h"
#include "tests/core/encode/encode_test_support.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::Be32;
using test::Le16;
using test::Le32;
using test::Pattern;

TEST(EncodeBmpTest, HeadersAndRoundTrip) {
  for (const auto& [width, height] : {std::pair{7, 5}, std::pair{256, 200}, std::pair{1, 1}, std::pair{2, 3}, std::pair{8, 2},
                                      std::pair{13, 4}, std::pair{25, 3}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const Image image = Pattern(width, height);
    std::string bmp;
    ASSERT_TRUE(EncodeImage(image, ImageFormat::kBmp, 10, &bmp));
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

// --- PNG ---------------------------------------------------------------------

struct PngChunk {
  std::string type;
  std::string data;
};

// Splits a PNG into its chunks; false when the signature, a length or a CRC
// is wrong.
bool ReadChunks(const std::string& png, std::vector<PngChunk>* chunks) {
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return false;
  for (std::size_t at = 8; at < png.size();) {
    if (png.size() - at < 12) return false;
    const std::uint32_t length = Be32(png, at);
    if (png.size() - at - 12 < length) return false;
    const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), typed, 4 + length));
    if (crc != Be32(png, at + 8 + length)) return false;
    chunks->push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return true;
}

TEST(EncodePngTest, RgbNotInterlacedUnfilteredAtLevelNine) {
  const Image image = Pattern(37, 23);
  std::string png;
  ASSERT_TRUE(EncodeImage(image, ImageFormat::kPng, 10, &png));
  std::vector<PngChunk> chunks;
  ASSERT_TRUE(ReadChunks(png, &chunks));
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_EQ(chunks.back().data, "");
  const std::string& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(Be32(ihdr, 0), 37u);
  EXPECT_EQ(Be32(ihdr, 4), 23u);
  // Bit depth 8, colour type 2 (RGB), deflate, filter method 0, no interlace.
  EXPECT_EQ(ihdr.substr(8), std::string("\x08\x02\x00\x00\x00", 5));

  std::string idat;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == "IDAT") idat += chunk.data;
  }
  ASSERT_GE(idat.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(idat[1]) >> 6, 3);  // FLEVEL: slowest, best
  const std::size_t row_bytes = 1 + 37 * 3;
  std::vector<unsigned char> raw(row_bytes * 23);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())), Z_OK);
  ASSERT_EQ(raw_size, raw.size());
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 23; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * row_bytes;
    EXPECT_EQ(raw[row], 0) << y;  // filter type 0: none
    pixels.insert(pixels.end(), raw.begin() + static_cast<std::ptrdiff_t>(row + 1),
                  raw.begin() + static_cast<std::ptrdiff_t>(row + row_bytes));
  }
  EXPECT_EQ(pixels, image.pixels);
}

// libpng 1.6 with zlib 1.2.13 wrote the fixture for Pattern(120, 80): its
// stream is cut into several IDAT chunks of 8192 bytes.
TEST(EncodePngTest, SameBytesAsLibpng) {
  const std::string reference = test::ReadFileBytes(MORVANE_FIXTURES "/png/pattern-120x80.png");
  ASSERT_FALSE(reference.empty());
  std::string png;
  ASSERT_TRUE(EncodeImage(Pattern(120, 80), ImageFormat::kPng, 10, &png));
  EXPECT_EQ(png, reference);
}

// --- JPEG --------------------------------------------------------------------

// A baseline JPEG of the image's size with three components: SOI, a SOF0
// frame header, EOI.
TEST(EncodeJpegTest, BaselineFrameOfTheImageSize) {
  std::string jpeg;
  ASSERT_TRUE(EncodeImage(Pattern(61, 17), ImageFormat::kJpeg, 10, &jpeg));
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  ASSERT_GE(jpeg.size(), sof + 10);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[sof + 4]), 8);  // bits per sample
  EXPECT_EQ(Be32(jpeg, sof + 5) >> 16, 17u);                // height
  EXPECT_EQ(Be32(jpeg, sof + 5) & 0xFFFF, 61u);             // width
  EXPECT_EQ(static_cast<unsigned char>(jpeg[sof + 9]), 3);  // components
}

TEST(EncodeTest, UnencodableImagesFailWithoutEndingTheProcess) {
  Image empty;
  Image mismatched = Pattern(4, 4);
  mismatched.pixels.pop_back();
  for (const ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng, ImageFormat::kJpeg}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::string out = "stale";
    EXPECT_FALSE(EncodeImage(empty, format, 10, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(EncodeImage(mismatched, format, 10, &out));
  }
}

// --- Encoding several images side by side -----------------------------------

TEST(EncodeImagesInOrderTest, DeliversEveryImageInOrderWithTheBytesOfOneAtATime) {
  std::vector<Image> storage;
  for (int k = 0; k < 9; ++k) storage.push_back(Pattern(40 + 7 * k, 30 + k));
  std::vector<const Image*> images;
  for (const Image& image : storage) images.push_back(&image);
  images[4] = nullptr;  // a missing image fails, the others go on
  for (const ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng, ImageFormat::kJpeg}) {
    for (const unsigned workers : {0u, 1u, 3u, 20u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " with " + std::to_string(workers) + " workers");
      std::vector<std::size_t> order;
      EncodeImagesInOrder(images.size(), [&](std::size_t i) { return images[i]; }, format, 10, workers,
                          [&](std::size_t i, bool ok, std::string& bytes) {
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
    EncodeImagesInOrder(images.size(), [&](std::size_t i) { return images[i]; }, ImageFormat::kPng, 10, workers,
                        [&](std::size_t i, bool, std::string&) {
      order.push_back(i);
      return i < 2;
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2})) << workers;
  }
}

// One thread asks for each image only after the previous one is delivered,
// so a caller may make an image when asked and free it once delivered;
// several threads ask for every image first and may free each once it is
// delivered. Either way the bytes are those of the image asked for.
TEST(EncodeImagesInOrderTest, ImagesAreAskedForWhenTheyAreNeededAndMayBeFreedOnceDelivered) {
  for (const ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng}) {
    for (const unsigned workers : {0u, 2u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " with " + std::to_string(workers) + " workers");
      constexpr std::size_t kCount = 5;
      std::vector<std::unique_ptr<Image>> made(kCount);
      std::string events;
      EncodeImagesInOrder(
          kCount,
          [&](std::size_t i) {
            events += "a" + std::to_string(i);
            made[i] = std::make_unique<Image>(Pattern(30 + static_cast<int>(i), 20));
            return made[i].get();
          },
          format, 10, workers,
          [&](std::size_t i, bool ok, std::string& bytes) {
            events += "d" + std::to_string(i);
            std::string expected;
            EXPECT_TRUE(ok);
            EXPECT_TRUE(EncodeImage(Pattern(30 + static_cast<int>(i), 20), format, 10, &expected));
            EXPECT_EQ(bytes, expected) << i;
            made[i].reset();  // freed as soon as it is delivered
            return true;
          });
      const bool one_thread = format == ImageFormat::kBmp || workers == 0;
      EXPECT_EQ(events, one_thread ? "a0d0a1d1a2d2a3d3a4d4" : "a0a1a2a3a4d0d1d2d3d4");
    }
  }
}

// An image that cannot be made ends the call with that failure while
// workers are waiting for images: they are stopped and joined, nothing is
// delivered, and the call does not hang.
TEST(EncodeImagesInOrderTest, AFailureWhileMakingTheImagesStopsTheWorkers) {
  const Image image = Pattern(64, 64);
  for (const unsigned workers : {1u, 3u}) {
    int delivered = 0;
    EXPECT_THROW(EncodeImagesInOrder(
                     6,
                     [&](std::size_t i) -> const Image* {
                       if (i == 2) {
                         // Time for the workers to encode what they have
                         // and wait for more.
                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                         throw std::bad_alloc();
                       }
                       return &image;
                     },
                     ImageFormat::kPng, 10, workers,
                     [&](std::size_t, bool, std::string&) {
                       ++delivered;
                       return true;
                     }),
                 std::bad_alloc)
        << workers;
    EXPECT_EQ(delivered, 0);
  }
}

// --- Saving ------------------------------------------------------------------

class SaveImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateImage(image_, 256, 200);
    DrawLine(image_, 0, 100, 255, 0, kGreen);
    DrawLine(image_, 10, 199, 10, 100, kRed);
  }

  Image image_;
  test::TempDir dir_;
};

TEST_F(SaveImageTest, WritesTheEncodedBytes) {
  for (const ImageFormat format : {ImageFormat::kBmp, ImageFormat::kPng, ImageFormat::kJpeg}) {
    SCOPED_TRACE(static_cast<int>(format));
    std::string expected;
    ASSERT_TRUE(EncodeImage(image_, format, 10, &expected));
    // A longer file already there is replaced, not partly overwritten.
    const std::string path = dir_.Write("out", std::string(expected.size() + 1000, 'x'));
    ASSERT_TRUE(SaveImage(image_, path, format, 10));
    EXPECT_EQ(test::ReadFileBytes(path), expected);
  }
  Image decoded;
  ASSERT_TRUE(SaveImage(image_, dir_.File("back.bmp"), ImageFormat::kBmp, 10));
  ASSERT_TRUE(test::DecodeBmp(test::ReadFileBytes(dir_.File("back.bmp")), &decoded));
  EXPECT_EQ(decoded.pixels, image_.pixels);
}

TEST_F(SaveImageTest, FailuresLeaveNoFileBehind) {
  EXPECT_FALSE(SaveImage(image_, dir_.File("no/such/folder/out.png"), ImageFormat::kPng, 10));
  EXPECT_FALSE(test::FileExists(dir_.File("no")));
  EXPECT_FALSE(SaveImage(Image{}, dir_.File("missing-image.png"), ImageFormat::kPng, 10));
  EXPECT_FALSE(SaveImage(image_, "", ImageFormat::kBmp, 10));
  EXPECT_FALSE(SaveImage(image_, dir_.path(), ImageFormat::kBmp, 10));  // a directory
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{});

  Image empty;
  CreateImage(empty, 0, 0);
  EXPECT_FALSE(SaveImage(empty, dir_.File("empty.bmp"), ImageFormat::kBmp, 10));
  EXPECT_FALSE(test::FileExists(dir_.File("empty.bmp")));
}

}  // namespace
}  // namespace morvane
