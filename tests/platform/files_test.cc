/*
 * Checks reading from files at arbitrary offsets, along with file identity, line splitting and
 * file size queries. The reading tests share a five-byte file that the fixture writes and opens,
 * and ask for ranges that lie inside it, across either end or far outside. Bytes outside the file
 * have to read as zero, and offsets near the 64-bit limits must not overflow. The other tests work
 * on strings or on a temporary folder of their own.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

using namespace std::string_literals;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(file_.Open(dir_.Write("five", std::string("\x01\x02\x03\x04\xFF", 5)))); }

  // Declared before file_, so the folder is destroyed after the file object that may still have a
  // file open in it.
  test::TempDir dir_;
  InputFile file_;
};

TEST_F(InputFileTest, LittleEndianValuesWithMissingBytesAsZero) {
  EXPECT_EQ(file_.Length(), 5);
  struct Case {
    std::int64_t offset;
    std::uint8_t u8;
    std::uint16_t u16;
    std::uint32_t u32;
  };
  // Each value is built from the bytes at offset upwards, lowest first. Offset 3 finds 04 FF and
  // then two missing bytes, giving 0x0000FF04; offset -1 finds one missing byte and then 01 02 03,
  // giving 0x03020100.
  const Case cases[] = {
      {0, 0x01, 0x0201, 0x04030201},
      {1, 0x02, 0x0302, 0xFF040302},
      {3, 0x04, 0xFF04, 0x0000FF04},  // runs past the end
      {4, 0xFF, 0x00FF, 0x000000FF},
      {5, 0x00, 0x0000, 0x00000000},
      {-1, 0x00, 0x0100, 0x03020100},  // starts before the file
      {-3, 0x00, 0x0000, 0x01000000},
      {-4, 0x00, 0x0000, 0x00000000},
      {kMax, 0, 0, 0},
      {kMax - 1, 0, 0, 0},
      {kMin, 0, 0, 0},
      {kMin + 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(file_.ReadU8(c.offset), c.u8);
    EXPECT_EQ(file_.ReadU16(c.offset), c.u16);
    EXPECT_EQ(file_.ReadU32(c.offset), c.u32);
  }
  // The same bits read as signed: 0xFF04 is 65284 - 65536 = -252.
  EXPECT_EQ(file_.ReadI16(3), static_cast<std::int16_t>(0xFF04));
  EXPECT_EQ(file_.ReadI32(1), static_cast<std::int32_t>(0xFF040302));
  EXPECT_LT(file_.ReadI32(1), 0);
}

TEST_F(InputFileTest, ReadAtZeroFillsAroundTheFile) {
  struct Case {
    std::int64_t offset;
    std::size_t size;
    std::vector<std::uint8_t> expected;
    std::size_t from_file;
  };
  const Case cases[] = {
      {-3, 10, {0, 0, 0, 1, 2, 3, 4, 0xFF, 0, 0}, 5},
      {2, 2, {3, 4}, 2},
      {4, 4, {0xFF, 0, 0, 0}, 1},
      {5, 3, {0, 0, 0}, 0},
      {-8, 8, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {-8, 9, {0, 0, 0, 0, 0, 0, 0, 0, 1}, 1},
      {kMax - 2, 6, {0, 0, 0, 0, 0, 0}, 0},  // offset + size overflows
      {kMin, 6, {0, 0, 0, 0, 0, 0}, 0},
      {kMin + 3, 6, {0, 0, 0, 0, 0, 0}, 0},
      {0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The 0xAA filling shows that ReadAt writes the zeros itself rather than leaving those bytes
    // alone.
    std::vector<std::uint8_t> buffer(c.size, 0xAA);
    EXPECT_EQ(file_.ReadAt(c.offset, buffer.data(), buffer.size()), c.from_file);
    EXPECT_EQ(buffer, c.expected);
  }
}

// Ranges as large as a file can claim (counted, not read into a buffer):
// the part inside never overflows and never reaches past either end.
TEST(PartInsideFileTest, HugeRangesAreCutToTheFile) {
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::int64_t offset;
    std::uint64_t size;
    std::int64_t length;
    std::int64_t from;
    std::uint64_t count;
  };
  // kMin is -2^63, so a size of 2^63 ends exactly at offset 0 and takes nothing, while two more
  // bytes take the first two of the file. In the row with offset -1 one byte is skipped and the
  // whole length of kMax is covered.
  const Case cases[] = {
      {kMin, kAll, 5, 0, 5},
      {kMin, std::uint64_t{1} << 63, 5, 0, 0},  // ends exactly at offset 0
      {kMin, (std::uint64_t{1} << 63) + 2, 5, 0, 2},
      {-1, kAll, kMax, 0, static_cast<std::uint64_t>(kMax)},
      {kMax, kAll, kMax, kMax, 0},
      {kMax - 1, kAll, kMax, kMax - 1, 1},
      {3, 0, 5, 3, 0},
      {0, 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size << " in " << c.length);
    const RangeInFile part = PartInsideFile(c.offset, c.size, c.length);
    EXPECT_EQ(part.count, c.count);
    // For an empty part only the count is checked; from and skip are left open.
    if (c.count > 0) {
      EXPECT_EQ(part.from, c.from);
      // Subtracts as unsigned because 0 - kMin overflows a signed 64-bit value, while here it
      // gives 2^63.
      EXPECT_EQ(part.skip, static_cast<std::uint64_t>(c.from) - static_cast<std::uint64_t>(c.offset));
    }
  }
}

TEST_F(InputFileTest, ClosedOrUnopenableFileReadsZero) {
  file_.Close();
  EXPECT_FALSE(file_.IsOpen());
  EXPECT_EQ(file_.Length(), 0);
  EXPECT_EQ(file_.ReadU32(0), 0u);
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(file_.ReadAt(0, buffer, 4), 0u);
  EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);

  EXPECT_FALSE(file_.Open(""));
  EXPECT_FALSE(file_.Open(dir_.File("missing")));
  // The system's code for a file that is not there: ENOENT on POSIX,
  // ERROR_FILE_NOT_FOUND on Windows, both 2.
  EXPECT_EQ(file_.OpenError(), 2);
  EXPECT_FALSE(file_.Open(dir_.path()));
  EXPECT_NE(file_.OpenError(), 0);
  EXPECT_FALSE(file_.IsOpen());
  // The same object can be opened again after Close and failed attempts, and success resets the
  // error code.
  EXPECT_TRUE(file_.Open(dir_.File("five")));
  EXPECT_EQ(file_.OpenError(), 0);
}

TEST(PathIdentityTest, NamesTheFileThatIsThereNow) {
  test::TempDir dir;
  const std::string path = dir.Write("a", "a");
  const FileIdentity a = PathIdentity(path);
  EXPECT_TRUE(a.SameFileAs(test::IdentityOf(path)));
  EXPECT_TRUE(a.SameFileAs(PathIdentity(dir.path() + "/./a")));
  EXPECT_FALSE(a.SameFileAs(PathIdentity(dir.Write("b", "b"))));
  EXPECT_FALSE(PathIdentity(dir.File("missing")).known);
}

TEST(ReadTextLineTest, EachLineEndIsConsumed) {
  const std::string text = "cr lf\r\nlf\ncr\rnul\0\r\n\n\rlast"s;
  // CR LF counts as one line end, and so does a NUL. After "nul" come CR LF, LF and CR, which give
  // the three empty lines.
  const std::vector<std::string> expected = {"cr lf", "lf", "cr", "nul", "", "", "", "last"};
  std::size_t pos = 0;
  for (const std::string& line : expected) EXPECT_EQ(ReadTextLine(text, &pos), line);
  EXPECT_EQ(pos, text.size());
  // At the end the result is "" and pos stays put, so only pos tells the end of the text from an
  // empty line.
  EXPECT_EQ(ReadTextLine(text, &pos), "");
  EXPECT_EQ(pos, text.size());
}

TEST(ReadTextLineTest, LineEndAtTheVeryEnd) {
  for (const std::string& text : {"x\r"s, "x\n"s, "x\r\n"s, "x\0"s}) {
    SCOPED_TRACE(text.size());
    std::size_t pos = 0;
    EXPECT_EQ(ReadTextLine(text, &pos), "x");
    EXPECT_EQ(pos, text.size());
  }
  // LF CR is two line ends, not one.
  std::size_t pos = 0;
  EXPECT_EQ(ReadTextLine("a\n\rb", &pos), "a");
  EXPECT_EQ(ReadTextLine("a\n\rb", &pos), "");
  EXPECT_EQ(ReadTextLine("a\n\rb", &pos), "b");
}

TEST(FileSizeTest, MissingDirectoryAndFiles) {
  test::TempDir dir;
  EXPECT_EQ(FileSize(""), kFileMissing);
  EXPECT_EQ(FileSize(dir.File("missing")), kFileMissing);
  EXPECT_EQ(FileSize(dir.File("missing/below")), kFileMissing);
  EXPECT_EQ(FileSize(dir.path()), kFileDirectory);
  EXPECT_EQ(FileSize(dir.Write("empty", "")), 0);
  EXPECT_EQ(FileSize(dir.Write("seven", "1234567")), 7);
}

}  // namespace
}  // namespace morvane
