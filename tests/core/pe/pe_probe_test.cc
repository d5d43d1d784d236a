/*
 * Builds small PE images in memory, writes them to a temporary directory and checks what the probe
 * functions report about their section tables. Bytes go from BuildPe through Write into a
 * FileLayout, and the section, rest and histogram queries then work on that layout alone. Header
 * fields are expected to be taken as signed numbers, with bytes outside the file reading as zero.
 * Ranges come back as the table states them, even when they lie outside the file.
 */
#include "core/pe/pe_probe.h"

#include <gtest/gtest.h>

#include "core/count/count.h"
#include "platform/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::BuildPe;
using test::PeLayout;
using test::SectionEntry;
using test::TempDir;

// The layout of the file at `path`, read once (a file that cannot be opened
// reads as all zero bytes).
FileLayout Layout(const std::string& path) {
  // The file object ends with this call, so the returned layout has to answer later queries
  // without it.
  InputFile file(path);
  return ReadPeLayout(file);
}

// GoogleTest makes a new fixture for each test, so file names can repeat between tests. Within one
// test, a second Write under the same name replaces the first file.
class ProbeTest : public ::testing::Test {
 protected:
  // Writes `bytes` and reads the layout of the file.
  FileLayout Write(const std::string& bytes, const std::string& name = "f.bin") {
    return Layout(dir_.Write(name, bytes));
  }
  TempDir dir_;
};

// Two bytes are enough to pass. A missing file and an empty path read as zeros, so they fail the
// comparison instead of raising an error.
TEST_F(ProbeTest, RecognisesOnlyFilesThatBeginWithMZ) {
  EXPECT_TRUE(IsPEFile(Write("MZ", "a")));
  EXPECT_FALSE(IsPEFile(Write("M", "b")));
  EXPECT_FALSE(IsPEFile(Write("ZM", "c")));
  EXPECT_FALSE(IsPEFile(Write("mz", "d")));
  EXPECT_FALSE(IsPEFile(Layout(dir_.File("missing"))));
  EXPECT_FALSE(IsPEFile(Layout("")));
}

TEST_F(ProbeTest, ReadsTheTableWhereTheHeadersSay) {
  PeLayout pe;
  pe.sections = {{".text", 0x10, 0x300, "abc"}, {"ab\0cd", 0, 0x400, ""}, {".data", 0x20, 0x500, std::string(0x20, 'x')}};
  // The explicit length of 8 keeps the embedded zeros; a string made from the bare literal above
  // stops after "ab".
  pe.sections[1].name = std::string("ab\0cd\0\0\0", 8);
  const std::string bytes = BuildPe(pe) + std::string(8, 'R');
  const FileLayout path = Write(bytes);
  EXPECT_EQ(GetSectionCount(path), 3);
  EXPECT_EQ(GetSectionName(path, 0), ".text");
  EXPECT_EQ(GetSectionName(path, 1), "abcd");  // zero bytes are left out, not the end
  auto text = ReadSectionData(path, 0);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->offset, 0x300);
  EXPECT_EQ(text->size, 0x10);
  EXPECT_FALSE(ReadSectionData(path, 1));  // SizeOfRawData 0
  EXPECT_TRUE(HasRestData(path));
  auto rest = ReadRestData(path);
  ASSERT_TRUE(rest);
  // The last entry ends at 0x500 + 0x20 = 0x520.
  EXPECT_EQ(rest->offset, 0x520);
  EXPECT_EQ(rest->size, static_cast<std::int64_t>(bytes.size()) - 0x520);
}

TEST_F(ProbeTest, NoRestWhenTheLastSectionEndsAtTheEndOfTheFile) {
  PeLayout pe;
  pe.sections = {{".text", 0x10, 0x200, std::string(0x10, 'a')}};
  const FileLayout path = Write(BuildPe(pe));
  ASSERT_EQ(path.length, 0x210);
  EXPECT_FALSE(HasRestData(path));
  EXPECT_FALSE(ReadRestData(path));
}

TEST_F(ProbeTest, RestIsMeasuredFromTheLastTableEntryNotTheFurthestSection) {
  PeLayout pe;
  pe.sections = {{"late", 0x100, 0x400, std::string(0x100, 'L')}, {"early", 0x10, 0x200, "e"}};
  const FileLayout path = Write(BuildPe(pe));
  auto rest = ReadRestData(path);
  ASSERT_TRUE(rest);
  // "early" is last in the table and ends at 0x200 + 0x10 = 0x210, so the rest also covers the
  // data of "late" at 0x400 to 0x500.
  EXPECT_EQ(rest->offset, 0x210);
  EXPECT_EQ(rest->size, 0x500 - 0x210);
}

TEST_F(ProbeTest, LastEntryWithoutRawDataMakesTheWholeFileTheRest) {
  PeLayout pe;
  pe.sections = {{".text", 0x10, 0x200, "a"}, {".bss", 0, 0, ""}};
  const std::string bytes = BuildPe(pe);
  const FileLayout path = Write(bytes);
  auto rest = ReadRestData(path);
  ASSERT_TRUE(rest);
  // The .bss entry gives 0 + 0 = 0 as the start; the end of .text at 0x210 is not used instead.
  EXPECT_EQ(rest->offset, 0);
  EXPECT_EQ(rest->size, static_cast<std::int64_t>(bytes.size()));
}

TEST_F(ProbeTest, ShortFileBuildsFieldsFromTheBytesThatExist) {
  // 8 bytes: e_lfanew reads as 0, so NumberOfSections is the word at 6.
  std::string bytes = "MZ\0\0\0\0\x02\x00";
  // The literal converts only up to its first zero, leaving "MZ"; the resize adds six zero bytes
  // and the next line sets the count.
  bytes.resize(8);
  bytes[6] = 2;
  const FileLayout path = Write(bytes);
  EXPECT_EQ(GetSectionCount(path), 2);
  // The table would start at 24 (no optional header); all zero past the end.
  EXPECT_FALSE(ReadSectionData(path, 0));
  EXPECT_EQ(GetSectionName(path, 0), "");

  // The word at 6 lies past the end of a two-byte file, so it reads as 0.
  EXPECT_EQ(GetSectionCount(Write("MZ")), 0);
}

TEST_F(ProbeTest, NegativeSectionCountMeansNoSectionHistograms) {
  PeLayout pe;
  // As a signed 16-bit value 0xFFFF is -1. GetSectionCount passes it on, while the histogram
  // counts stop at 0, so loops and buffer sizes should rely on those.
  pe.number_of_sections = 0xFFFF;
  const FileLayout path = Write(BuildPe(pe));
  EXPECT_EQ(GetSectionCount(path), -1);
  EXPECT_EQ(HistogramSectionCount(path), 0);
  EXPECT_EQ(ExtraHistogramCount(path), 0);
}

TEST_F(ProbeTest, TheLayoutIsReadOnceFromTheOpenFile) {
  PeLayout pe;
  pe.sections = {{".a", 1, 0x200, "x"}};
  const std::string path = dir_.Write("f.bin", BuildPe(pe));
  InputFile file(path);
  ASSERT_TRUE(file.IsOpen());
  const FileLayout first = ReadPeLayout(file);
  // The file is replaced by one with other sections: the layout keeps
  // answering from what it read, so names and counts never mix versions.
  pe.sections = {{".b", 2, 0x200, "yy"}, {".c", 1, 0x202, "z"}};
  dir_.Write("f.bin", BuildPe(pe));
  EXPECT_EQ(GetSectionCount(first), 1);
  EXPECT_EQ(GetSectionName(first, 0), ".a");
  // A new reading reads the new file.
  const FileLayout second = Layout(path);
  EXPECT_EQ(GetSectionCount(second), 2);
  EXPECT_EQ(GetSectionName(second, 1), ".c");
  // Asked again after the second reading, because state shared between layouts would show up here.
  EXPECT_EQ(GetSectionCount(first), 1);
}

TEST_F(ProbeTest, HostileFieldsGiveRangesNotCrashes) {
  struct Case {
    const char* what;
    std::uint32_t size;
    std::uint32_t pointer;
    bool has_data;
    // Compared only when has_data is true, so the 0 in the negative size case is a filler.
    std::int64_t offset;
  };
  const Case cases[] = {
      {"pointer past the end", 0x100, 0x7FFF0000, true, 0x7FFF0000},
      {"two gigabytes claimed", 0x7FFFFFFF, 0x200, true, 0x200},
      {"negative size", 0x80000000, 0x200, false, 0},
      {"negative pointer", 0x10, 0xFFFFFFF0, true, -16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeLayout pe;
    pe.sections = {{".x", c.size, c.pointer, ""}};
    const FileLayout path = Write(BuildPe(pe));
    const auto range = ReadSectionData(path, 0);
    ASSERT_EQ(range.has_value(), c.has_data);
    if (range) {
      EXPECT_EQ(range->offset, c.offset);
      EXPECT_EQ(range->size, static_cast<std::int64_t>(c.size));
    }
  }
}

TEST_F(ProbeTest, NegativeLfanewReadsZerosBeforeTheStart) {
  PeLayout pe;
  std::string bytes = BuildPe(pe);
  // Stored low byte first, F0 FF FF FF is 0xFFFFFFF0, which is -16 when signed.
  bytes[60] = '\xF0';
  bytes[61] = bytes[62] = bytes[63] = '\xFF';  // e_lfanew = -16
  const FileLayout path = Write(bytes);
  // NumberOfSections at -10 lies before the start of the file: 0.
  EXPECT_EQ(GetSectionCount(path), 0);
}

TEST_F(ProbeTest, MoreThan98EntriesAreCappedForHistograms) {
  PeLayout pe;
  // Each entry ends at 0x10 + 1 = 0x11, well inside the file, so a rest exists and is counted on
  // top of the capped sections.
  for (int i = 0; i < 120; ++i) pe.sections.push_back({std::to_string(i), 1, 0x10, ""});
  pe.overlay = "tail";
  const FileLayout path = Write(BuildPe(pe));
  EXPECT_EQ(GetSectionCount(path), 120);
  EXPECT_EQ(HistogramSectionCount(path), kMaxSectionHistograms);
  EXPECT_EQ(ExtraHistogramCount(path), kMaxSectionHistograms + 1);  // plus the rest
}

}  // namespace
}  // namespace morvane
