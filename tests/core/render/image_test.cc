#include "core/render/image.h"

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

// The pixels of `image` that are not black.
Points Painted(const Image& image) {
  Points points;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!(image.At(x, y) == kBlack)) points.insert({x, y});
    }
  }
  return points;
}

TEST(ImageTest, CreateMakesABlackImageAndCopiesAreIndependent) {
  Image image;
  CreateImage(image, 4, 2);
  DrawLine(image, 0, 0, 3, 0, kRed);
  CreateImage(image, 5, 6);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 6);
  EXPECT_TRUE(Painted(image).empty());

  DrawLine(image, 1, 1, 1, 1, kGreen);
  Image copy = image;
  EXPECT_EQ(copy.pixels, image.pixels);
  DrawLine(copy, 0, 0, 0, 0, kWhite);  // the copy is independent
  EXPECT_EQ(Painted(image), (Points{{1, 1}}));
}

// A copy shows the source as it was when it was copied, whatever happens
// to either of them afterwards.
TEST(ImageTest, CopiesShowTheSourceAsItWasWhenCopied) {
  const struct {
    const char* name;
    void (*steps)(Image& source, Image& copy);  // the copy is made before the steps
    bool look_at_copy;
    bool red;  // pixel (0, 0) of the image looked at is red
    int width;
  } cases[] = {
      {"source drawn on", [](Image& source, Image&) { DrawLine(source, 0, 0, 0, 0, kGreen); }, true, true, 4},
      {"source replaced", [](Image& source, Image&) { CreateImage(source, 9, 9); }, true, true, 4},
      {"source resized", [](Image& source, Image&) { ResizeImage(source, 2, 2); }, true, true, 4},
      {"copy resized", [](Image&, Image& copy) { ResizeImage(copy, 1, 2); }, true, false, 1},
      {"copy drawn on", [](Image&, Image& copy) { DrawLine(copy, 0, 1, 0, 1, kGreen); }, false, true, 4},
      {"copy replaced", [](Image&, Image& copy) { CreateImage(copy, 3, 3); }, false, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image source;
    CreateImage(source, 4, 4);
    DrawLine(source, 0, 0, 3, 3, kRed);
    Image copy = source;
    c.steps(source, copy);
    const Image& seen = c.look_at_copy ? copy : source;
    EXPECT_EQ(seen.width, c.width);
    EXPECT_EQ(seen.At(0, 0) == kRed, c.red);
  }
}

// An image made again starts black whatever was drawn on it, and keeps its
// pixel buffer when it does not grow: drawing one image after another in
// the same value asks the system for no new memory.
TEST(ImageTest, AnImageMadeAgainStartsBlackInTheSameMemory) {
  Image image;
  CreateImage(image, 40, 40);
  for (int x = 0; x < 40; ++x) DrawLine(image, x, 0, x, 39, kWhite);
  const std::uint8_t* buffer = image.pixels.data();
  for (const auto& [width, height] : {std::pair{30, 20}, std::pair{10, 10}, std::pair{40, 40}}) {
    CreateImage(image, width, height);
    EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(width * height * 3));
    EXPECT_TRUE(Painted(image).empty()) << width << "x" << height;
    EXPECT_EQ(image.pixels.data(), buffer) << width << "x" << height;
    DrawLine(image, 0, 0, width - 1, height - 1, kGreen);
  }
}

TEST(ImageTest, OnlyAnImageWhoseBufferMatchesItsSizeHasPixels) {
  Image image;
  EXPECT_FALSE(HasPixels(image));
  CreateImage(image, 3, 2);
  EXPECT_TRUE(HasPixels(image));
  image.pixels.pop_back();
  EXPECT_FALSE(HasPixels(image));
  CreateImage(image, 0, 5);
  EXPECT_FALSE(HasPixels(image));
}

TEST(ImageTest, LinesPaintBothEndPointsInTheirColour) {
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
    Image image;
    CreateImage(image, 10, 10);
    DrawLine(image, c.x0, c.y0, c.x1, c.y1, kGreen);
    EXPECT_EQ(Painted(image), c.expected);
    for (const auto& [x, y] : c.expected) EXPECT_EQ(image.At(x, y), kGreen);
  }
}

TEST(ImageTest, SlantedLinesAreConnectedAndNearTheIdealLine) {
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {{6, 1, 0, 4}, {0, 0, 9, 2}, {1, 9, 4, 0}, {8, 8, 2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    Image image;
    CreateImage(image, 10, 10);
    DrawLine(image, c.x0, c.y0, c.x1, c.y1, kWhite);
    const Points points = Painted(image);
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

TEST(ImageTest, LinesAreClippedToTheImage) {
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
    Image image;
    CreateImage(image, 10, 10);
    DrawLine(image, c.x0, c.y0, c.x1, c.y1, kRed);
    EXPECT_EQ(Painted(image), c.expected);
  }
}

// An image made from a function of (x, y) through one-pixel lines.
template <typename F>
Image Fill(int width, int height, F colour) {
  Image image;
  CreateImage(image, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) DrawLine(image, x, y, x, y, colour(x, y));
  }
  return image;
}

TEST(ImageTest, ResizeSmallCasesByHand) {
  // 4x4 -> 2x2: each target pixel is the mean of one 2x2 block.
  const int red[4][4] = {{0, 10, 20, 30}, {40, 50, 60, 70}, {100, 110, 120, 130}, {140, 150, 160, 170}};
  Image square = Fill(4, 4, [&](int x, int y) { return Rgb{static_cast<std::uint8_t>(red[y][x]), 255, static_cast<std::uint8_t>(x == 0 ? 3 : 0)}; });
  ResizeImage(square, 2, 2);
  const Image* image = &square;
  ASSERT_EQ(image->width, 2);
  ASSERT_EQ(image->height, 2);
  EXPECT_EQ(image->At(0, 0), (Rgb{25, 255, 2}));  // blue (3+0+3+0)/4 = 1.5 rounds up
  EXPECT_EQ(image->At(1, 0), (Rgb{45, 255, 0}));
  EXPECT_EQ(image->At(0, 1), (Rgb{125, 255, 2}));
  EXPECT_EQ(image->At(1, 1), (Rgb{145, 255, 0}));

  // 3x1 -> 2x1: a target pixel covers one and a half source pixels.
  // (0 * 1 + 90 * 0.5) / 1.5 = 30 and (90 * 0.5 + 255 * 1) / 1.5 = 200.
  const int row[3] = {0, 90, 255};
  Image three = Fill(3, 1, [&](int x, int) { return Rgb{static_cast<std::uint8_t>(row[x]), 0, 0}; });
  ResizeImage(three, 2, 1);
  EXPECT_EQ(three.At(0, 0).r, 30);
  EXPECT_EQ(three.At(1, 0).r, 200);

  // 2x1 -> 3x1 enlarges: the middle pixel straddles both sources.
  Image two = Fill(2, 1, [](int x, int) { return Rgb{static_cast<std::uint8_t>(x * 90), 0, 0}; });
  ResizeImage(two, 3, 1);
  EXPECT_EQ(two.At(0, 0).r, 0);
  EXPECT_EQ(two.At(1, 0).r, 45);
  EXPECT_EQ(two.At(2, 0).r, 90);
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

TEST(ImageTest, ResizeIsAnExactBoxFilter) {
  struct Case {
    int sw, sh, tw, th;
  };
  // The thumbnail size first, then uneven ratios both ways.
  const Case cases[] = {{256, 200, 50, 39}, {7, 5, 3, 2}, {5, 3, 7, 4}, {13, 11, 13, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th);
    // A pattern with sharp edges, gradients and noise, like a histogram.
    Image image = Fill(c.sw, c.sh, [](int x, int y) {
      return Rgb{static_cast<std::uint8_t>(y < 100 && x % 3 == 0 ? 255 : 0), static_cast<std::uint8_t>((x * 7 + y * 13) % 256),
                 static_cast<std::uint8_t>((x * 2654435761u ^ y * 40503u) >> 7)};
    });
    const Image source = image;
    ResizeImage(image, c.tw, c.th);
    ASSERT_EQ(image.width, c.tw);
    ASSERT_EQ(image.height, c.th);
    EXPECT_EQ(image.pixels, ReferenceResize(source, c.tw, c.th));
  }
}

TEST(ImageTest, ResizeKeepsAUniformColour) {
  Image image = Fill(256, 200, [](int, int) { return Rgb{17, 200, 99}; });
  ResizeImage(image, 50, 39);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    ASSERT_EQ(image.At(static_cast<int>(i / 3 % 50), static_cast<int>(i / 3 / 50)), (Rgb{17, 200, 99}));
  }
}

}  // namespace
}  // namespace morvane
