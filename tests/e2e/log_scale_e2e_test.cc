// Runs the built program with -l and compares every exported image, pixel
// for pixel, with a picture made here from the counts of the bytes the test
// put into the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/render/image.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::DecodeBmp;
using test::PeLayout;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

using Counts = std::array<std::uint64_t, 256>;

Counts CountBytes(const std::string& bytes) {
  Counts counts{};
  for (const char c : bytes) ++counts[static_cast<unsigned char>(c)];
  return counts;
}

std::int64_t NearestEven(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

// Top row of a bar: base - 100 * v(count) / v(largest), with v(c) = ln(1 + c)
// on the logarithmic scale and v(c) = c on the linear one.
int Top(int base, std::uint64_t count, std::uint64_t largest, bool log) {
  const auto v = [log](std::uint64_t c) {
    return log ? std::log(1.0 + static_cast<double>(c)) : static_cast<double>(c);
  };
  const double quotient = v(count) / v(largest);
  return static_cast<int>(NearestEven(static_cast<double>(base) - quotient * 100.0));
}

void Paint(Image& image, int x, int y, Rgb colour) {
  const std::size_t at = (static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)) * 3;
  image.pixels[at] = colour.r;
  image.pixels[at + 1] = colour.g;
  image.pixels[at + 2] = colour.b;
}

// The histogram a run should export: green bars in byte-value order from
// row 100 up, red bars of the sorted counts from row 199 up (over the green
// on row 100), and the white caption and percent line in the top right
// corner, drawn in the program's font. No plots without counts.
Image Expected(const Counts* counts, std::u32string_view caption, std::int64_t percent, bool log) {
  Image image{256, 200, std::vector<std::uint8_t>(256 * 200 * 3, 0)};
  if (counts) {
    Counts sorted = *counts;
    const std::uint64_t largest = *std::max_element(sorted.begin(), sorted.end());
    for (int x = 0; x < 256; ++x) {
      for (int y = Top(100, sorted[static_cast<std::size_t>(x)], largest, log); y <= 100; ++y) Paint(image, x, y, kGreen);
    }
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    for (int x = 0; x < 256; ++x) {
      for (int y = Top(200, sorted[static_cast<std::size_t>(x)], largest, log); y <= 199; ++y) Paint(image, x, y, kRed);
    }
  }
  // The text alone on black, then laid over the plots.
  Image text;
  CreateImage(text, 256, 200);
  const std::string digits = std::to_string(percent) + "%";
  const std::u32string percent_text(digits.begin(), digits.end());
  DrawText(text, 256 - MeasureText(caption).width, 0, caption, kWhite);
  DrawText(text, 256 - MeasureText(percent_text).width, MeasureText(caption).height, percent_text, kWhite);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 256; ++x) {
      if (text.At(x, y) == kWhite) Paint(image, x, y, kWhite);
    }
  }
  return image;
}

std::int64_t PercentOf(std::size_t part, std::size_t whole) {
  return NearestEven(static_cast<double>(part) / static_cast<double>(whole) * 100.0);
}

// Where the first differing pixel is, or "" when the images are equal.
std::string FirstDifference(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height);
  }
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (got.At(x, y) != want.At(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

TEST(LogScaleEndToEnd, ExportsArePicturesOfTheLogarithmOfTheCounts) {
  // .text: mostly 0x00 with a spread of small counts (up to 60) beside
  // 4000 zeros; .bss: no raw data (not the last entry, whose end is where
  // the rest begins); .data: every value four times; .rdata: one value
  // only; then an overlay.
  std::string text(4000, '\0');
  for (int v = 1; v < 256; ++v) text += std::string(static_cast<std::size_t>(v * 37 % 61), static_cast<char>(v));
  std::string data;
  for (int round = 0; round < 4; ++round) {
    for (int v = 0; v < 256; ++v) data += static_cast<char>(v);
  }
  const std::string rdata(300, '\xCC');
  const std::string overlay = "signed by nobody";
  PeLayout pe;
  pe.sections = {{".text", static_cast<std::uint32_t>(text.size()), 0x400, text},
                 {".bss", 0, 0, ""},
                 {".data", static_cast<std::uint32_t>(data.size()), 0x4000, data},
                 {".rdata", static_cast<std::uint32_t>(rdata.size()), 0x4400, rdata}};
  pe.overlay = overlay;
  const std::string file = BuildPe(pe);

  struct Picture {
    std::string name;  // exported file
    std::u32string caption;
    std::string bytes;  // what is counted
    bool has_data;
  };
  const Picture pictures[] = {
      {"out.bmp", U"log.exe", file, true},
      {"out.sec01..text.bmp", U".text", text, true},
      {"out.sec02..bss.bmp", U".bss", "", false},
      {"out.sec03..data.bmp", U".data", data, true},
      {"out.sec04..rdata.bmp", U".rdata", rdata, true},
      {"out.Rest.bmp", U"***REST***", overlay, true},
  };

  for (const bool log : {true, false}) {
    SCOPED_TRACE(log ? "-l" : "linear");
    TempDir dir;
    const std::string input = dir.Write("log.exe", file);
    std::vector<std::string> args{"-n", "-s", dir.File("out.bmp"), input};
    if (log) args.insert(args.begin(), "-l");
    const auto r = RunProcess(MORVANE_BINARY, args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const Picture& p : pictures) {
      SCOPED_TRACE(p.name);
      Image got;
      ASSERT_TRUE(DecodeBmp(ReadFileBytes(dir.File(p.name)), &got));
      const Counts counts = CountBytes(p.bytes);
      const Image want = Expected(p.has_data ? &counts : nullptr, p.caption,
                                  p.has_data ? PercentOf(p.bytes.size(), file.size()) : 0, log);
      EXPECT_EQ(FirstDifference(got, want), "");
    }
  }

  // The scale must matter for this input: on the linear scale the .text
  // bars other than 0x00 are at most 2 pixels high, on the logarithmic
  // one they reach half the height.
  const Counts text_counts = CountBytes(text);
  EXPECT_NE(FirstDifference(Expected(&text_counts, U"", 0, true), Expected(&text_counts, U"", 0, false)), "");
}

}  // namespace
}  // namespace morvane
