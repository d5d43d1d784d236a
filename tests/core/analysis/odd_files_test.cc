// Files whose headers lie in the ways analysts meet: each fixture is built
// byte by byte, measured and drawn, and the images are checked for their
// numbers, captions, percentages and counts. The same fixtures then go
// through the built program headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/pe/pe_probe.h"
#include "core/render/render.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::BuildPe;
using test::PeLayout;
using test::TempDir;

constexpr std::uint32_t kTwoGiB = 0x7FFFFFFF;

// Counts of bytes[offset, offset + size), where positions outside the bytes
// count as zeros.
ByteCounts CountsOf(const std::string& bytes, std::int64_t offset, std::int64_t size) {
  ByteCounts counts{};
  const auto length = static_cast<std::int64_t>(bytes.size());
  const std::int64_t from = std::max<std::int64_t>(offset, 0);
  const std::int64_t to = std::min(offset + size, length);
  for (std::int64_t i = from; i < to; ++i) ++counts[static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)])];
  counts[0] += static_cast<std::uint64_t>(size - std::max<std::int64_t>(to - from, 0));
  return counts;
}

ByteCounts CountsOf(const std::string& bytes) { return CountsOf(bytes, 0, static_cast<std::int64_t>(bytes.size())); }

void PutU16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// What one image must show. `counts` is checked when given.
struct Drawn {
  std::u32string caption;
  bool has_data;
  std::int64_t percent;
  std::optional<ByteCounts> counts;
};

struct Fixture {
  std::string name;
  std::string bytes;
  std::vector<Drawn> images;  // image 0 (the whole file) first
};

Drawn Whole(const std::string& bytes) { return {U"f.exe", true, 100, CountsOf(bytes)}; }

Drawn Section(std::u32string caption, const std::string& bytes, std::int64_t offset, std::int64_t size) {
  return {std::move(caption), true, Percent(size, static_cast<std::int64_t>(bytes.size())), CountsOf(bytes, offset, size)};
}

Drawn NoData(std::u32string caption) { return {std::move(caption), false, 0, ByteCounts{}}; }

Drawn Rest(const std::string& bytes, std::int64_t from) {
  return Section(U"***REST***", bytes, from, static_cast<std::int64_t>(bytes.size()) - from);
}

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> fixtures;

  {  // A PE without sections: its overlay is in the whole file only.
    PeLayout pe;
    pe.overlay = std::string(300, '\x11');
    const std::string bytes = BuildPe(pe);
    fixtures.push_back({"no sections", bytes, {Whole(bytes)}});
  }
  {  // 96 sections: images 1..96, the rest as 97, nothing capped.
    PeLayout pe;
    for (int i = 0; i < 96; ++i) {
      pe.sections.push_back({"s" + std::to_string(i), 2, static_cast<std::uint32_t>(0x2000 + 2 * i),
                             std::string(2, static_cast<char>(i))});
    }
    pe.overlay = "tail";
    const std::string bytes = BuildPe(pe);
    Fixture f{"96 sections", bytes, {Whole(bytes)}};
    for (int i = 0; i < 96; ++i) {
      const std::string name = "s" + std::to_string(i);
      f.images.push_back(Section(std::u32string(name.begin(), name.end()), bytes, 0x2000 + 2 * i, 2));
    }
    f.images.push_back(Rest(bytes, 0x2000 + 2 * 96));
    fixtures.push_back(std::move(f));
  }
  {  // NumberOfSections 0xFFFF reads as -1: a full table is ignored.
    PeLayout pe;
    pe.number_of_sections = 0xFFFF;
    pe.sections = {{".text", 4, 0x200, "abcd"}};
    pe.overlay = "overlay";
    const std::string bytes = BuildPe(pe);
    fixtures.push_back({"NumberOfSections 0xFFFF", bytes, {Whole(bytes)}});
  }
  {  // SizeOfOptionalHeader puts the table past the end: every field reads
     // as 0, so the entries have no data and the rest is the whole file.
    PeLayout pe;
    pe.optional_header_size = 0xFFF0;
    pe.number_of_sections = 2;
    pe.total_size = 0x300;
    std::string bytes = BuildPe(pe);
    bytes[0x250] = 'x';
    fixtures.push_back({"table past the end", bytes, {Whole(bytes), NoData(U""), NoData(U""), Rest(bytes, 0)}});
  }
  {  // 2 GiB claimed from inside the file: its 8 bytes, then zeros counted
     // without being read. The last entry's end lies far past the file: no
     // rest.
    PeLayout pe;
    pe.sections = {{"big", kTwoGiB, 0x200, "ABCDEFGH"}, {"far", kTwoGiB, 0x7FFFFF00, ""}};
    const std::string bytes = BuildPe(pe);
    fixtures.push_back({"2 GiB claims", bytes,
                        {Whole(bytes), Section(U"big", bytes, 0x200, kTwoGiB), Section(U"far", bytes, 0x7FFFFF00, kTwoGiB)}});
  }
  {  // Two entries share their raw data; the rest starts after the second.
    PeLayout pe;
    pe.sections = {{"a", 0x40, 0x200, std::string(0x40, 'S')}, {"b", 0x20, 0x200, ""}};
    pe.overlay = std::string(0x10, 'O');
    pe.total_size = 0x250;
    const std::string bytes = BuildPe(pe);
    fixtures.push_back({"shared raw data", bytes,
                        {Whole(bytes), Section(U"a", bytes, 0x200, 0x40), Section(U"b", bytes, 0x200, 0x20),
                         Rest(bytes, 0x220)}});
  }
  {  // A section that covers the headers and its own table entry.
    PeLayout pe;
    pe.sections = {{"hdr", 0x200, 0, ""}, {".text", 0x10, 0x200, std::string(0x10, 'T')}};
    const std::string bytes = BuildPe(pe);
    fixtures.push_back({"headers folded into a section", bytes,
                        {Whole(bytes), Section(U"hdr", bytes, 0, 0x200), Section(U".text", bytes, 0x200, 0x10)}});
  }
  {  // 97 bytes with overlapping headers: e_lfanew 4, one entry at 40 whose
     // PointerToRawData is e_lfanew itself; the section runs to the end.
    std::string bytes(97, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    PutU16(bytes, 4 + 6, 1);     // NumberOfSections
    PutU16(bytes, 4 + 20, 12);   // SizeOfOptionalHeader: table at 40
    std::memcpy(&bytes[40], "tiny", 4);
    PutU32(bytes, 40 + 16, 93);  // SizeOfRawData
    PutU32(bytes, 60, 4);        // e_lfanew = PointerToRawData
    for (std::size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xC0 + i % 7);
    fixtures.push_back({"97-byte PE", bytes, {Whole(bytes), Section(U"tiny", bytes, 4, 93)}});
  }
  {  // e_lfanew far past the end: NumberOfSections reads as 0.
    PeLayout pe;
    pe.sections = {{".text", 4, 0x200, "abcd"}};
    std::string bytes = BuildPe(pe);
    PutU32(bytes, 60, 0x7FFFFFF0);
    fixtures.push_back({"e_lfanew past the end", bytes, {Whole(bytes)}});
  }
  {  // e_lfanew -4: the fields land in the DOS header before it.
     // NumberOfSections is at 2, SizeOfOptionalHeader at 16, the table at
     // 20 + 0x40; the section's PointerToRawData is negative, so its first
     // bytes lie before the start of the file and count as zeros.
    std::string bytes(0x100, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    PutU16(bytes, 2, 1);
    PutU16(bytes, 16, 0x40);
    std::memcpy(&bytes[0x54], "neg", 3);
    PutU32(bytes, 0x54 + 16, 0x30);
    PutU32(bytes, 0x54 + 20, 0xFFFFFFF0);  // -16
    PutU32(bytes, 60, 0xFFFFFFFC);
    for (std::size_t i = 0x80; i < bytes.size(); ++i) bytes[i] = 'R';
    fixtures.push_back({"negative e_lfanew", bytes,
                        {Whole(bytes), Section(U"neg", bytes, -16, 0x30), Rest(bytes, 0x20)}});
  }
  {  // Names that are not names: captions show them as they are.
    PeLayout pe;
    pe.sections = {{std::string(8, '\xFF'), 4, 0x200, "abcd"}, {"../..\\x", 4, 0x204, "efgh"}, {"/4", 0, 0, ""}};
    const std::string bytes = BuildPe(pe);
    fixtures.push_back({"odd names", bytes,
                        {Whole(bytes), Section(std::u32string(8, U'\u00FF'), bytes, 0x200, 4),
                         Section(U"../..\\x", bytes, 0x204, 4), NoData(U"/4"), Rest(bytes, 0)}});
  }
  {  // The file ends inside the second entry's SizeOfRawData: its two low
     // bytes exist and keep their place, the third entry is all zeros.
    PeLayout pe;
    pe.sections = {{".text", 0x10, 0x40, ""}, {".data", 0x00030020, 0x20, ""}, {".x", 1, 1, ""}};
    pe.total_size = test::SectionTableOffset(pe) + 40 + 18;
    const std::string bytes = BuildPe(pe);
    // .data: SizeOfRawData reads as 0x20 from its two bytes, PointerToRawData
    // as 0.
    fixtures.push_back({"ends inside the section table", bytes,
                        {Whole(bytes), Section(U".text", bytes, 0x40, 0x10), Section(U".data", bytes, 0, 0x20),
                         NoData(U""), Rest(bytes, 0)}});
  }
  return fixtures;
}

TEST(OddFilesTest, EachShapeGivesTheImagesItsHeadersDefine) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const std::string path = dir.Write("f.exe", f.bytes);

    FileAnalysis analysis;
    ASSERT_EQ(AnalyzeFile(path, &analysis), AnalyzeStatus::kOk);
    const std::vector<HistogramPlan>& plans = analysis.plans;
    ASSERT_EQ(plans.size(), f.images.size());
    EXPECT_EQ(static_cast<std::size_t>(ExtraHistogramCount(InputLayout(analysis))), f.images.size() - 1);
    for (std::size_t k = 0; k < plans.size(); ++k) {
      SCOPED_TRACE("image " + std::to_string(k));
      const Drawn& want = f.images[k];
      EXPECT_EQ(plans[k].caption, want.caption);
      EXPECT_EQ(plans[k].has_data, want.has_data);
      EXPECT_EQ(plans[k].percent, want.percent);
      if (want.counts) {
        EXPECT_EQ(plans[k].counts, *want.counts);
      }
    }

    const HistogramImages images = DrawHistograms(analysis);
    EXPECT_EQ(images.LastHistogramImage, static_cast<std::int64_t>(f.images.size()) - 1);
    ASSERT_EQ(images.images.size(), f.images.size());
    for (std::size_t k = 0; k < f.images.size(); ++k) {
      SCOPED_TRACE("image " + std::to_string(k));
      const Image* image = &images.images[k];
      ASSERT_EQ(image->width, kHistogramWidth);
      ASSERT_EQ(MakeThumbnail(*image).width, kThumbnailWidth);
      // The largest sorted count reaches the bottom row in column 0; an
      // image without data has no plot at all, not even the shared row 100.
      EXPECT_EQ(image->At(0, 199) == kRed, f.images[k].has_data);
      if (!f.images[k].has_data) {
        for (int x = 0; x < kHistogramWidth; ++x) EXPECT_EQ(image->At(x, 100), kBlack) << x;
      }
    }
  }
}

// The built program on every fixture: it ends normally, writes one file per
// image (no name collides, none is overwritten) and writes only inside the
// save folder.
TEST(OddFilesEndToEnd, HeadlessExportStaysInTheSaveFolder) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const std::string input = dir.Write("f.exe", f.bytes);
    std::filesystem::create_directory(dir.File("save"));
    const auto r = test::RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("save/out.bmp"), input});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(test::ListDir(dir.path()), (std::vector<std::string>{"f.exe", "save"}));
    const auto saved = test::ListDir(dir.File("save"));
    EXPECT_EQ(saved.size(), f.images.size());
    for (const std::string& name : saved) {
      EXPECT_EQ(name.rfind("out.", 0), 0u) << name;
      EXPECT_TRUE(test::IsRegularFile(dir.File("save/" + name))) << name;
    }
    Image whole;
    ASSERT_TRUE(test::DecodeBmp(test::ReadFileBytes(dir.File("save/out.bmp")), &whole));
    EXPECT_EQ(whole.width, kHistogramWidth);
  }
}

}  // namespace
}  // namespace morvane
