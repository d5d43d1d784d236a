#include "core/render/render.h"

#include <gtest/gtest.h>

#include <string>

#include "core/render/image.h"

namespace morvane {
namespace {

// The histogram of `counts` (none: no data) drawn as the first image of an
// analysis.
Image Drawn(const ByteCounts* counts, std::u32string_view caption, std::int64_t percent) {
  HistogramImages images;
  EXPECT_EQ(CreateHistogram(images, counts, caption, percent), 0);
  return images.images.at(0);
}

// The colour every plot pixel must have, derived from the bar tops: green
// rows top..100 in byte-value order, red rows top..199 in sorted order, red
// winning on row 100.
Rgb ExpectedPlotPixel(const int upper_top[256], const int lower_top[256], int x, int y) {
  if (y >= lower_top[x] && y <= 199) return kRed;
  if (y >= upper_top[x] && y <= 100) return kGreen;
  return kBlack;
}

// Checks every pixel outside the two text lines in the top right corner.
void ExpectPlots(const Image& image, const int upper_top[256], const int lower_top[256],
                 std::u32string_view caption, std::u32string_view percent) {
  const TextExtent c = MeasureText(caption);
  const TextExtent p = MeasureText(percent);
  int mismatches = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool in_caption = x >= 256 - c.width && y < c.height;
      const bool in_percent = x >= 256 - p.width && y >= c.height && y < c.height + p.height;
      const Rgb got = image.At(x, y);
      const Rgb want = ExpectedPlotPixel(upper_top, lower_top, x, y);
      if (in_caption || in_percent) {
        if (got != want && got != kWhite) ++mismatches;
      } else if (got != want) {
        if (++mismatches < 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  const struct {
    double in;
    std::int64_t out;
  } cases[] = {{87.5, 88}, {88.5, 88}, {12.5, 12}, {37.5, 38}, {0.5, 0}, {1.5, 2}, {99.4, 99}, {99.6, 100}, {-0.5, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(RenderTest, OneValueGivesOneFullBarAndOneRedColumn) {
  ByteCounts counts{};
  counts[0x41] = 1000;
  const Image drawn = Drawn(&counts, U"", 100);
  const Image* image = &drawn;
  ASSERT_EQ(image->width, 256);
  ASSERT_EQ(image->height, 200);
  int upper[256], lower[256];
  for (int x = 0; x < 256; ++x) {
    upper[x] = x == 0x41 ? 0 : 100;
    lower[x] = x == 0 ? 100 : 200;
  }
  ExpectPlots(*image, upper, lower, U"", U"100%");
  EXPECT_EQ(image->At(0x41, 0), kGreen);
  EXPECT_EQ(image->At(0x41, 100), kGreen);
  EXPECT_EQ(image->At(0, 100), kRed);  // the lower plot wins on the shared row
  EXPECT_EQ(image->At(1, 100), kGreen);
  EXPECT_EQ(image->At(1, 99), kBlack);
}

TEST(RenderTest, EvenCountsFillBothHalves) {
  ByteCounts counts;
  counts.fill(7);
  const Image image = Drawn(&counts, U"", 0);
  int upper[256], lower[256];
  for (int x = 0; x < 256; ++x) {
    upper[x] = 0;
    lower[x] = 100;
  }
  ExpectPlots(image, upper, lower, U"", U"0%");
}

TEST(RenderTest, BarTopsRoundHalvesToEven) {
  ByteCounts counts{};
  counts[0] = 8;    // largest
  counts[1] = 1;    // 100 - 12.5 = 87.5 -> 88; lower 187.5 -> 188
  counts[2] = 3;    // 100 - 37.5 = 62.5 -> 62; lower 162.5 -> 162
  counts[200] = 4;  // exactly half: 50 and 150
  const Image image = Drawn(&counts, U"", 0);
  int upper[256], lower[256];
  for (int x = 0; x < 256; ++x) {
    upper[x] = 100;
    lower[x] = 200;
  }
  upper[0] = 0;
  upper[1] = 88;
  upper[2] = 62;
  upper[200] = 50;
  lower[0] = 100;  // sorted: 8, 4, 3, 1
  lower[1] = 150;
  lower[2] = 162;
  lower[3] = 188;
  ExpectPlots(image, upper, lower, U"", U"0%");
  EXPECT_EQ(image.At(1, 88), kGreen);
  EXPECT_EQ(image.At(1, 87), kBlack);
}

// ln(1 + c) / ln(1 + 255) for c = 1, 3, 15 is exactly 1/8, 2/8 and 4/8 (the
// logarithms of powers of two), so the tops are known without a logarithm:
// 100 - 12.5 = 87.5 rounds to 88 (halves to even), and so on.
TEST(RenderTest, LogarithmicScaleUsesLnOfOnePlusTheCount) {
  ByteCounts counts{};
  counts[0] = 255;  // largest: full bars
  counts[1] = 1;    // 87.5 -> 88; lower 187.5 -> 188
  counts[2] = 3;    // 75; lower 175
  counts[9] = 15;   // 50; lower 150
  HistogramImages images;
  CreateHistogram(images, &counts, U"", 0, BarScale::kLogarithmic);
  int upper[256], lower[256];
  for (int x = 0; x < 256; ++x) {
    upper[x] = 100;  // a count of 0 stays a single green pixel ...
    lower[x] = 200;  // ... and paints nothing red
  }
  upper[0] = 0;
  upper[1] = 88;
  upper[2] = 75;
  upper[9] = 50;
  lower[0] = 100;  // sorted: 255, 15, 3, 1
  lower[1] = 150;
  lower[2] = 175;
  lower[3] = 188;
  ExpectPlots(images.images[0], upper, lower, U"", U"0%");

  // The same counts on the linear scale: 1, 3 and 15 of 255 are bars of 0,
  // 1 and 6 pixels above row 100.
  CreateHistogram(images, &counts, U"", 0);
  upper[1] = 100;
  upper[2] = 99;
  upper[9] = 94;
  lower[1] = 194;
  lower[2] = 199;
  lower[3] = 200;
  ExpectPlots(images.images[1], upper, lower, U"", U"0%");
}

TEST(RenderTest, LogarithmicScaleKeepsFullAndEmptyBarsAndTheCaptions) {
  // A single value (count 1, so ln 2 / ln 2) and equal counts fill the same
  // rows as on the linear scale; no data leaves the captions alone.
  ByteCounts single{};
  single[0x41] = 1;
  ByteCounts even;
  even.fill(7);
  const ByteCounts* inputs[] = {&single, &even, nullptr};
  for (const ByteCounts* counts : inputs) {
    HistogramImages images;
    CreateHistogram(images, counts, U".text", 12);
    CreateHistogram(images, counts, U".text", 12, BarScale::kLogarithmic);
    EXPECT_EQ(images.images[0].pixels, images.images[1].pixels);
    EXPECT_EQ(MakeThumbnail(images.images[0]).pixels, MakeThumbnail(images.images[1]).pixels);
  }
}

TEST(RenderTest, RowHundredTurnsRedOnlyFromNinetyNineAndAHalfPercent) {
  ByteCounts counts{};
  counts[0] = 1000;
  counts[1] = 995;  // 99.5 % -> lower top 100.5 -> 100: reaches row 100
  counts[2] = 994;  // 99.4 % -> lower top 100.6 -> 101
  const Image image = Drawn(&counts, U"", 0);
  EXPECT_EQ(image.At(0, 100), kRed);
  EXPECT_EQ(image.At(1, 100), kRed);
  EXPECT_EQ(image.At(2, 100), kGreen);
  EXPECT_EQ(image.At(2, 101), kRed);
}

TEST(RenderTest, NoDataGivesCaptionsOnly) {
  const Image image = Drawn(nullptr, U".bss", 0);
  const TextExtent caption = MeasureText(U".bss");
  const TextExtent percent = MeasureText(U"0%");
  int white = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 256; ++x) {
      const Rgb px = image.At(x, y);
      if (px == kWhite) {
        ++white;
        const bool in_caption = x >= 256 - caption.width && y < caption.height;
        const bool in_percent = x >= 256 - percent.width && y >= caption.height && y < caption.height + percent.height;
        EXPECT_TRUE(in_caption || in_percent) << x << "," << y;
      } else {
        EXPECT_EQ(px, kBlack) << x << "," << y;
      }
    }
  }
  EXPECT_GT(white, 0);
}

TEST(RenderTest, EmptyCaptionPutsThePercentOnRowZero) {
  const Image image = Drawn(nullptr, U"", 42);
  bool white_on_top_rows = false;
  for (int y = 0; y < 4; ++y)
    for (int x = 200; x < 256; ++x) white_on_top_rows |= image.At(x, y) == kWhite;
  // DejaVu digits reach up to about row 3 of a 16-pixel line.
  EXPECT_TRUE(white_on_top_rows);
}

TEST(RenderTest, ImagesAreNumberedInCallOrderAndDrawingAgainReusesTheImage) {
  ByteCounts counts{};
  counts[3] = 1;
  HistogramImages images;
  EXPECT_EQ(CreateHistogram(images, &counts, U"a", 100), 0);
  EXPECT_EQ(CreateHistogram(images, nullptr, U"b", 0), 1);
  EXPECT_EQ(images.LastHistogramImage, 1);
  ASSERT_EQ(images.images.size(), 2u);
  EXPECT_EQ(images.images[0].At(3, 0), kGreen);
  EXPECT_EQ(images.images[1].At(3, 199), kBlack);

  // Drawing another histogram into an image replaces all it showed.
  Image image = images.images[0];
  DrawHistogram(image, nullptr, U"b", 0);
  EXPECT_EQ(image.pixels, images.images[1].pixels);
}

TEST(RenderTest, ThumbnailIsTheAreaAverageOfTheImage) {
  ByteCounts counts;
  counts.fill(1);  // top half green, bottom half red, small text top right
  const Image thumb = MakeThumbnail(Drawn(&counts, U"", 0));
  ASSERT_EQ(thumb.width, 50);
  ASSERT_EQ(thumb.height, 39);
  // Left column, away from the text: rows 0..18 cover only green source rows
  // (0..99 at 200/39 source rows per thumbnail row), rows 20..38 only red.
  EXPECT_EQ(thumb.At(0, 5), kGreen);
  EXPECT_EQ(thumb.At(0, 30), kRed);
  // Row 19 covers source rows 97.4..102.6: a mix of both, exactly averaged.
  const Rgb mixed = thumb.At(0, 19);
  EXPECT_GT(mixed.r, 0);
  EXPECT_GT(mixed.g, 0);
  EXPECT_EQ(mixed.b, 0);
  // An image without pixels has no thumbnail.
  Image broken = Drawn(&counts, U"", 0);
  broken.pixels.resize(5);
  EXPECT_EQ(MakeThumbnail(broken).width, 0);
  EXPECT_EQ(MakeThumbnail(Image{}).width, 0);
}

}  // namespace
}  // namespace morvane
