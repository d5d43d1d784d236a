// Runs the built program with -c (one page per input) and checks what it
// writes: one file per input and nothing else, the page's histograms the
// very images the plain export writes (on either scale), the data export
// unchanged, and the page's pixels the same on every platform.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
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

std::uint32_t Crc32(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The pages of two inputs, as recorded from the Linux build: the files are
// the same wherever the program runs (the page is drawn by its own code and
// font, BMP is a plain copy and the PNG writer of the Windows build writes
// libpng's bytes). JPEG is left out: the system's encoder on Windows is not
// libjpeg, and Wine's ignores the quality asked for.
struct PageCase {
  const char* input;  // "prog.exe": test::SamplePe(); "b.bin": 5000 'x' and "tail"
  bool log;
  const char* ending;
  std::size_t size;
  std::uint32_t crc;
};
const PageCase kPageCases[] = {
    {"prog.exe", false, "bmp", 2336598, 0x1ca46f79u},
    {"prog.exe", true, "bmp", 2336598, 0x2e334fc3u},
    {"prog.exe", false, "png", 10970, 0xe79363f3u},
    {"prog.exe", true, "png", 11250, 0x2ebc9993u},
    {"b.bin", false, "bmp", 1359846, 0x37c02f7bu},
    {"b.bin", true, "bmp", 1359846, 0x2b5570a7u},
    {"b.bin", false, "png", 4492, 0x9ce663ceu},
    {"b.bin", true, "png", 4503, 0x7533839au},
};

// The same bytes on Linux and under Wine (this test runs on both against
// the recorded sizes and CRC-32s), for one input and for the same input
// among several: a page depends on its input alone.
TEST(SheetEndToEnd, ThePageIsTheSameOnEveryPlatform) {
  TempDir dir;
  const std::string inputs[] = {dir.Write("prog.exe", test::SamplePe()),
                                dir.Write("b.bin", std::string(5000, 'x') + "tail")};
  for (const bool log : {false, true}) {
    for (const char* ending : {"bmp", "png"}) {
      const TempDir out;
      const std::string scale = log ? "-l" : "-n";
      auto r = RunProcess(MORVANE_BINARY, {"-n", scale, "-c", "-s", out.File(std::string("{name}.") + ending),
                                           inputs[0], inputs[1]});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      for (const PageCase& c : kPageCases) {
        if (c.log != log || std::string(c.ending) != ending) continue;
        SCOPED_TRACE(std::string(c.input) + (log ? " -l ." : " .") + ending);
        const std::string single = out.File(std::string("single.") + ending);
        r = RunProcess(MORVANE_BINARY, {"-n", scale, "-c", "-s", single, dir.File(c.input)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string bytes = ReadFileBytes(single);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(Crc32(bytes), c.crc) << std::hex << Crc32(bytes);
        EXPECT_EQ(ReadFileBytes(out.File(std::string(c.input) + "." + ending)), bytes)
            << "the page among several inputs is not the page of the input alone";
      }
    }
  }
}

}  // namespace
}  // namespace morvane
