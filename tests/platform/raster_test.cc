#include "platform/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace morvane {
namespace {

using Points = std::set<std::pair<int, int>>;

// The pixels of image `number` that are not black.
Points Painted(int number) {
  Points points;
  const Image* image = FindImage(number);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if (!(image->At(x, y) == kBlack)) points.insert({x, y});
    }
  }
  return points;
}

class RasterTest : public ::testing::Test {
 protected:
  void TearDown() override { ReleaseImages(); }
};

TEST_F(RasterTest, CreateReplacesAndCopyDuplicates) {
  CreateImage(3, 4, 2);
  DrawLine(3, 0, 0, 3, 0, kRed);
  CreateImage(3, 5, 6);
  ASSERT_NE(FindImage(3), nullptr);
  EXPECT_EQ(FindImage(3)->width, 5);
  EXPECT_EQ(FindImage(3)->height, 6);
  EXPECT_TRUE(Painted(3).empty());

  DrawLine(3, 1, 1, 1, 1, kGreen);
  CopyImage(3, 7);
  ASSERT_NE(FindImage(7), nullptr);
  EXPECT_EQ(FindImage(7)->pixels, FindImage(3)->pixels);
  DrawLine(7, 0, 0, 0, 0, kWhite);  // the copy is independent
  EXPECT_EQ(Painted(3), (Points{{1, 1}}));
  CopyImage(99, 7);  // nothing to copy: the target stays
  EXPECT_EQ(FindImage(7)->width, 5);
  EXPECT_EQ(FindImage(99), nullptr);
}

// Copies are made when they are first read; whatever happens to the source
// or the copy in between, a copy must show the source as it was at the time
// of the copy, with the resizes asked for since.
TEST_F(RasterTest, CopiesShowTheSourceAsItWasWhenCopied) {
  const auto red_at_origin = [](int number) {
    const Image* image = FindImage(number);
    return image != nullptr && image->width > 0 && image->At(0, 0) == kRed;
  };
  const struct {
    const char* name;
    void (*steps)();
    int number;  // image to look at
    bool red;    // its pixel (0, 0) is red
    int width;
  } cases[] = {
      {"drawn after the copy", [] { CopyImage(1, 2); DrawLine(1, 0, 0, 0, 0, kRed); }, 2, false, 4},
      {"drawn before the copy", [] { DrawLine(1, 0, 0, 0, 0, kRed); CopyImage(1, 2); }, 2, true, 4},
      {"source replaced", [] { DrawLine(1, 0, 0, 0, 0, kRed); CopyImage(1, 2); CreateImage(1, 9, 9); }, 2, true, 4},
      {"source resized", [] { DrawLine(1, 0, 0, 3, 3, kRed); CopyImage(1, 2); ResizeImage(1, 2, 2); }, 2, true, 4},
      {"copy resized", [] { DrawLine(1, 0, 0, 3, 3, kRed); CopyImage(1, 2); ResizeImage(2, 1, 2); }, 2, false, 1},
      {"copy of a copy", [] { DrawLine(1, 0, 0, 0, 0, kRed); CopyImage(1, 2); CopyImage(2, 3); CreateImage(1, 1, 1); }, 3, true, 4},
      {"copy drawn on", [] { CopyImage(1, 2); DrawLine(2, 0, 0, 0, 0, kRed); }, 1, false, 4},
      {"copied back", [] { DrawLine(1, 0, 0, 0, 0, kRed); CopyImage(1, 2); CopyImage(2, 1); DrawLine(1, 0, 0, 0, 0, kGreen); }, 2, true, 4},
      {"copy replaced", [] { DrawLine(1, 0, 0, 0, 0, kRed); CopyImage(1, 2); CreateImage(2, 3, 3); }, 2, false, 3},
      {"source released", [] { DrawLine(1, 0, 0, 0, 0, kRed); CopyImage(1, 2); ReleaseImage(1); CreateImage(1, 4, 4); }, 2, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseImages();
    CreateImage(1, 4, 4);
    c.steps();
    ASSERT_NE(FindImage(c.number), nullptr);
    EXPECT_EQ(FindImage(c.number)->width, c.width);
    EXPECT_EQ(red_at_origin(c.number), c.red);
  }
}

// A released image is gone and the others stay; an image made afterwards
// (in the released image's memory) starts black whatever was drawn there.
TEST_F(RasterTest, ReleasedImagesAreGoneAndTheNextImageStartsBlack) {
  CreateImage(1, 30, 20);
  CreateImage(2, 3, 3);
  for (int x = 0; x < 30; ++x) DrawLine(1, x, 0, x, 19, kWhite);
  ReleaseImage(1);
  ReleaseImage(5);  // no such image: nothing happens
  EXPECT_EQ(FindImage(1), nullptr);
  ASSERT_NE(FindImage(2), nullptr);
  for (const auto& [width, height] : {std::pair{30, 20}, std::pair{10, 10}, std::pair{40, 40}}) {
    CreateImage(3, width, height);
    ASSERT_NE(FindImage(3), nullptr);
    EXPECT_EQ(FindImage(3)->pixels.size(), static_cast<std::size_t>(width * height * 3));
    EXPECT_TRUE(Painted(3).empty()) << width << "x" << height;
    DrawLine(3, 0, 0, width - 1, height - 1, kGreen);
    ReleaseImage(3);
  }
}

TEST_F(RasterTest, LinesPaintBothEndPointsInTheirColour) {
  struct Case {
    int x0, y0, x1, y1;
    Points expected;
  };
  const Case cases[] = {
      {2, 2, 2, 2, {{2, 2}}},
      {1, 8, 1, 5, {{1, 5}, {1, 6}, {1, 7}, {1, 8}}},
      {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    CreateImage(1, 10, 10);
    DrawLine(1, c.x0, c.y0, c.x1, c.y1, kGreen);
    EXPECT_EQ(Painted(1), c.expected);
    for (const auto& [x, y] : c.expected) EXPECT_EQ(FindImage(1)->At(x, y), kGreen);
  }
}

TEST_F(RasterTest, SlantedLinesAreConnectedAndNearTheIdealLine) {
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {{6, 1, 0, 4}, {0, 0, 9, 2}, {1, 9, 4, 0}, {8, 8, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    CreateImage(1, 10, 10);
    DrawLine(1, c.x0, c.y0, c.x1, c.y1, kWhite);
    const Points points = Painted(1);
    EXPECT_TRUE(points.count({c.x0, c.y0}));
    EXPECT_TRUE(points.count({c.x1, c.y1}));
    // One pixel per step along the major axis, each within half a pixel of
    // the ideal line across it.
    const int dx = c.x1 - c.x0;
    const int dy = c.y1 - c.y0;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    EXPECT_EQ(points.size(), static_cast<std::size_t>(std::max(std::abs(dx), std::abs(dy)) + 1));
    for (const auto& [x, y] : points) {
      const double ideal = x_major ? c.y0 + static_cast<double>(dy) * (x - c.x0) / dx : c.x0 + static_cast<double>(dx) * (y - c.y0) / dy;
      EXPECT_LE(std::abs((x_major ? y : x) - ideal), 0.5) << x << "," << y;
    }
  }
}

TEST_F(RasterTest, LinesAreClippedToTheImage) {
  struct Case {
    int x0, y0, x1, y1;
    Points expected;
  };
  const Case cases[] = {
      // A histogram bar from the row just below the image up to row 7.
      {2, 10, 2, 7, {{2, 7}, {2, 8}, {2, 9}}},
      {-3, -3, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {7, 7, 12, 12, {{7, 7}, {8, 8}, {9, 9}}},
      {-5, 4, 15, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}}},
      {-5, -1, 15, -1, {}},
      {3, 10, 3, 200, {}},
      {10, 0, 10, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    CreateImage(1, 10, 10);
    DrawLine(1, c.x0, c.y0, c.x1, c.y1, kRed);
    EXPECT_EQ(Painted(1), c.expected);
  }
  DrawLine(42, 0, 0, 5, 5, kRed);  // no such image: nothing happens
  EXPECT_EQ(FindImage(42), nullptr);
}

// Fills image `number` from a function of (x, y) through one-pixel lines.
template <typename F>
void Fill(int number, int width, int height, F colour) {
  CreateImage(number, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) DrawLine(number, x, y, x, y, colour(x, y));
  }
}

TEST_F(RasterTest, ResizeSmallCasesByHand) {
  // 4x4 -> 2x2: each target pixel is the mean of one 2x2 block.
  const int red[4][4] = {{0, 10, 20, 30}, {40, 50, 60, 70}, {100, 110, 120, 130}, {140, 150, 160, 170}};
  Fill(1, 4, 4, [&](int x, int y) { return Rgb{static_cast<std::uint8_t>(red[y][x]), 255, static_cast<std::uint8_t>(x == 0 ? 3 : 0)}; });
  ResizeImage(1, 2, 2);
  const Image* image = FindImage(1);
  ASSERT_EQ(image->width, 2);
  ASSERT_EQ(image->height, 2);
  EXPECT_EQ(image->At(0, 0), (Rgb{25, 255, 2}));  // blue (3+0+3+0)/4 = 1.5 rounds up
  EXPECT_EQ(image->At(1, 0), (Rgb{45, 255, 0}));
  EXPECT_EQ(image->At(0, 1), (Rgb{125, 255, 2}));
  EXPECT_EQ(image->At(1, 1), (Rgb{145, 255, 0}));

  // 3x1 -> 2x1: a target pixel covers one and a half source pixels.
  // (0 * 1 + 90 * 0.5) / 1.5 = 30 and (90 * 0.5 + 255 * 1) / 1.5 = 200.
  const int row[3] = {0, 90, 255};
  Fill(2, 3, 1, [&](int x, int) { return Rgb{static_cast<std::uint8_t>(row[x]), 0, 0}; });
  ResizeImage(2, 2, 1);
  EXPECT_EQ(FindImage(2)->At(0, 0).r, 30);
  EXPECT_EQ(FindImage(2)->At(1, 0).r, 200);

  // 2x1 -> 3x1 enlarges: the middle pixel straddles both sources.
  Fill(3, 2, 1, [](int x, int) { return Rgb{static_cast<std::uint8_t>(x * 90), 0, 0}; });
  ResizeImage(3, 3, 1);
  EXPECT_EQ(FindImage(3)->At(0, 0).r, 0);
  EXPECT_EQ(FindImage(3)->At(1, 0).r, 45);
  EXPECT_EQ(FindImage(3)->At(2, 0).r, 90);
}

// Exact area-weighted mean by enumerating sub-pixels: both images are laid
// on a grid of (source width * target width) x (source height * target
// height) cells; each target pixel covers sw x sh of them, each source pixel
// tw x th. The mean is rounded to the nearest integer, halves up.
std::vector<std::uint8_t> ReferenceResize(const Image& source, int tw, int th) {
  const int sw = source.width;
  const int sh = source.height;
  auto weights = [](int from, int to) {
    std::vector<std::vector<std::pair<int, long long>>> w(static_cast<std::size_t>(to));
    for (int t = 0; t < to; ++t) {
      for (long long cell = static_cast<long long>(t) * from; cell < static_cast<long long>(t + 1) * from; ++cell) {
        const int s = static_cast<int>(cell / to);
        auto& list = w[static_cast<std::size_t>(t)];
        if (list.empty() || list.back().first != s) list.push_back({s, 0});
        ++list.back().second;
      }
    }
    return w;
  };
  const auto wx = weights(sw, tw);
  const auto wy = weights(sh, th);
  const long long area = static_cast<long long>(sw) * sh;
  std::vector<std::uint8_t> out;
  for (int ty = 0; ty < th; ++ty) {
    for (int tx = 0; tx < tw; ++tx) {
      for (int c = 0; c < 3; ++c) {
        long long sum = 0;
        for (const auto& [sy, hy] : wy[static_cast<std::size_t>(ty)]) {
          for (const auto& [sx, hx] : wx[static_cast<std::size_t>(tx)]) {
            const Rgb p = source.At(sx, sy);
            sum += hx * hy * (c == 0 ? p.r : c == 1 ? p.g : p.b);
          }
        }
        out.push_back(static_cast<std::uint8_t>((2 * sum + area) / (2 * area)));
      }
    }
  }
  return out;
}

TEST_F(RasterTest, ResizeIsAnExactBoxFilter) {
  struct Case {
    int sw, sh, tw, th;
  };
  // The thumbnail size first, then uneven ratios both ways.
  const Case cases[] = {{256, 200, 50, 39}, {7, 5, 3, 2}, {5, 3, 7, 4}, {13, 11, 13, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th);
    // A pattern with sharp edges, gradients and noise, like a histogram.
    Fill(5, c.sw, c.sh, [](int x, int y) {
      return Rgb{static_cast<std::uint8_t>(y < 100 && x % 3 == 0 ? 255 : 0), static_cast<std::uint8_t>((x * 7 + y * 13) % 256),
                 static_cast<std::uint8_t>((x * 2654435761u ^ y * 40503u) >> 7)};
    });
    const Image source = *FindImage(5);
    ResizeImage(5, c.tw, c.th);
    const Image* image = FindImage(5);
    ASSERT_EQ(image->width, c.tw);
    ASSERT_EQ(image->height, c.th);
    EXPECT_EQ(image->pixels, ReferenceResize(source, c.tw, c.th));
  }
}

TEST_F(RasterTest, ResizeKeepsAUniformColour) {
  Fill(1, 256, 200, [](int, int) { return Rgb{17, 200, 99}; });
  ResizeImage(1, 50, 39);
  for (std::size_t i = 0; i < FindImage(1)->pixels.size(); i += 3) {
    ASSERT_EQ(FindImage(1)->At(static_cast<int>(i / 3 % 50), static_cast<int>(i / 3 / 50)), (Rgb{17, 200, 99}));
  }
}

}  // namespace
}  // namespace morvane
