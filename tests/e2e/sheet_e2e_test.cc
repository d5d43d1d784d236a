// Runs the built program with -c (one page per input) and checks what it
// writes: one file per input and nothing else, the page's histograms the
// very images the plain export writes (on either scale), the data export
// unchanged, and the page's pixels the same on every platform.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/render/image.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::DecodeBmp;
using test::ListDir;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

// Where histogram k sits on the page: four columns of 264 pixels from x =
// 8; rows of 240 pixels below the header and the entropy strip.
struct Cell {
  int x, y;
};

// The part of `page` at (x, y) of the size of `part` equals `part`.
bool Holds(const Image& page, const Image& part, int x, int y) {
  if (x + part.width > page.width || y + part.height > page.height) return false;
  for (int row = 0; row < part.height; ++row) {
    for (int col = 0; col < part.width; ++col) {
      if (!(page.At(x + col, y + row) == part.At(col, row))) return false;
    }
  }
  return true;
}

// Finds where `part` sits on `page` along column x (the first row where it
// fits), or -1.
int RowOf(const Image& page, const Image& part, int x) {
  for (int y = 0; y + part.height <= page.height; ++y) {
    if (Holds(page, part, x, y)) return y;
  }
  return -1;
}

TEST(SheetEndToEnd, OnePagePerInputHoldingTheHistogramsOfThePlainExport) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  for (const bool log : {false, true}) {
    SCOPED_TRACE(log ? "-l" : "linear");
    const std::string scale = log ? "-l" : "-n";
    const TempDir out;
    auto r = RunProcess(MORVANE_BINARY, {"-n", scale, "-s", out.File("plain.bmp"), input});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = RunProcess(MORVANE_BINARY, {"-n", scale, "-c", "-s", out.File("page.bmp"), input});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    Image page;
    ASSERT_TRUE(DecodeBmp(ReadFileBytes(out.File("page.bmp")), &page));
    EXPECT_EQ(page.width, 1064);
    // The plain export's images (whole file, three sections, the rest) in
    // reading order, four to a row.
    const std::vector<std::string> plain = {"plain.bmp", "plain.sec01..text.bmp", "plain.sec02..rdata.bmp",
                                            "plain.sec03..data.bmp", "plain.Rest.bmp"};
    Image first;
    ASSERT_TRUE(DecodeBmp(ReadFileBytes(out.File(plain[0])), &first));
    const int top = RowOf(page, first, 8);
    ASSERT_GT(top, 100) << "the whole file's histogram sits below the header and the strip";
    for (std::size_t k = 0; k < plain.size(); ++k) {
      Image histogram;
      ASSERT_TRUE(DecodeBmp(ReadFileBytes(out.File(plain[k])), &histogram));
      const int x = 8 + static_cast<int>(k % 4) * 264;
      const int y = top + static_cast<int>(k / 4) * 240;
      EXPECT_TRUE(Holds(page, histogram, x, y)) << plain[k];
    }
    // The page alone is written with -c.
    std::vector<std::string> pages;
    for (const std::string& name : ListDir(out.path())) {
      if (name.rfind("page", 0) == 0) pages.push_back(name);
    }
    EXPECT_EQ(pages, std::vector<std::string>{"page.bmp"});
  }
}

TEST(SheetEndToEnd, EveryFormatAndSeveralInputs) {
  TempDir dir;
  const std::string a = dir.Write("a.exe", test::SamplePe());
  const std::string b = dir.Write("b.bin", std::string(5000, 'x') + "tail");
  const struct {
    const char* ending;
    std::string magic;
  } formats[] = {{"bmp", "BM"}, {"png", "\x89PNG"}, {"jpg", "\xFF\xD8\xFF"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.ending);
    const TempDir out;
    // One input.
    auto r = RunProcess(MORVANE_BINARY, {"-n", "-c", "-s", out.File(std::string("one.") + f.ending), a});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Several inputs, named by the pattern.
    r = RunProcess(MORVANE_BINARY, {"-n", "-c", "-s", out.File(std::string("{name}.") + f.ending), a, b});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> want = {std::string("a.exe.") + f.ending, std::string("b.bin.") + f.ending,
                                           std::string("one.") + f.ending};
    EXPECT_EQ(ListDir(out.path()), want);
    for (const std::string& name : want) {
      EXPECT_EQ(ReadFileBytes(out.File(name)).substr(0, f.magic.size()), f.magic) << name;
    }
  }
}

TEST(SheetEndToEnd, TheDataExportIgnoresIt) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  auto r = RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("plain.json"), input});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = RunProcess(MORVANE_BINARY, {"-n", "-c", "-s", dir.File("page.json"), input});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("page.json")), ReadFileBytes(dir.File("plain.json")));
  const auto lines = RunProcess(MORVANE_BINARY, {"-n", "-j", input});
  const auto page_lines = RunProcess(MORVANE_BINARY, {"-n", "-j", "-c", input});
  EXPECT_EQ(page_lines.exit_code, 0);
  EXPECT_EQ(page_lines.out, lines.out);
}

// The BMP page of test::SamplePe(), as recorded.
constexpr std::size_t kSamplePageSize = 2336598;
constexpr unsigned long kSamplePageCrc = 0x1ca46f79ul;

// The page is drawn by the program's own code and font, so its pixels are
// the same wherever it runs: this test runs on Linux and under Wine against
// the same recorded CRC-32 of the BMP.
TEST(SheetEndToEnd, ThePageIsTheSameOnEveryPlatform) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  const auto r = RunProcess(MORVANE_BINARY, {"-n", "-c", "-s", dir.File("page.bmp"), input});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string bytes = ReadFileBytes(dir.File("page.bmp"));
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  EXPECT_EQ(bytes.size(), kSamplePageSize);
  EXPECT_EQ(crc, kSamplePageCrc);
}

}  // namespace
}  // namespace morvane
