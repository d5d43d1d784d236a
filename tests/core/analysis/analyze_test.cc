/*
 * Feeds inputs built in the tests, from a two-byte file to executables with false section entries,
 * through the analysis and checks the histogram plans that come out. A plan list starts with the
 * whole file, goes on with the sections in table order and ends with the rest, if there is one;
 * drawing makes one image per plan. Expected counts are made here from the same bytes, apart from
 * the analysis. The later tests set two ways to one result against each other: file and memory,
 * with and without the profile, one thread and four. They also cover errors, progress and
 * cancelling.
 */
#include "core/analysis/analyze.h"

#include <gtest/gtest.h>

#include "core/pe/pe_probe.h"
#include "core/render/render.h"
#include "morvane/morvane.h"
#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>
#include "platform/files.h"
#include "platform/system_error.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::BuildPe;
using test::PeLayout;
using test::TempDir;

class AnalyzeTest : public ::testing::Test {
 protected:
  // Reports a wrong status with EXPECT and returns the plans anyway, as ASSERT cannot be used in a
  // function with a return value. Callers therefore check the number of plans before they index
  // them.
  std::vector<HistogramPlan> Measure(const std::string& path, AnalyzeStatus want = AnalyzeStatus::kOk) {
    std::vector<HistogramPlan> plans;
    EXPECT_EQ(MeasureFile(path, &plans), want);
    return plans;
  }
  TempDir dir_;
};

ByteCounts CountsOf(const std::string& bytes) {
  ByteCounts counts{};
  // The bytes are read as unsigned char: with a signed char, 0x90 would become a negative index.
  for (unsigned char b : bytes) ++counts[b];
  return counts;
}

TEST_F(AnalyzeTest, InputErrors) {
  Measure("", AnalyzeStatus::kCantOpen);
  Measure(dir_.File("missing"), AnalyzeStatus::kCantOpen);
  Measure(dir_.path(), AnalyzeStatus::kCantOpen);  // a directory is not "empty"
  Measure(dir_.Write("empty", ""), AnalyzeStatus::kEmpty);
  FileAnalysis analysis;
  EXPECT_EQ(AnalyzeFile(dir_.Write("empty2", ""), &analysis), AnalyzeStatus::kEmpty);
  // An empty input leaves no plans behind, and drawing that analysis gives no images instead of
  // failing.
  EXPECT_TRUE(analysis.plans.empty());
  EXPECT_TRUE(DrawHistograms(analysis).images.empty());
}

TEST_F(AnalyzeTest, PlainFileGivesOneWholeFileHistogram) {
  const std::string bytes = "hello, world\n";
  const auto plans = Measure(dir_.Write("note.txt", bytes));
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_TRUE(plans[0].has_data);
  EXPECT_EQ(plans[0].counts, CountsOf(bytes));
  EXPECT_EQ(plans[0].caption, U"note.txt");
  EXPECT_EQ(plans[0].percent, 100);
}

TEST_F(AnalyzeTest, MzAloneIsPeWithoutSections) {
  const auto plans = Measure(dir_.Write("mz.exe", "MZ"));
  // Two bytes are enough to count as an executable; with no section table to read, the whole file
  // is the one plan.
  ASSERT_EQ(plans.size(), 1u);
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(dir_.File("mz.exe"), &analysis), AnalyzeStatus::kOk);
  EXPECT_TRUE(analysis.is_pe);
  EXPECT_TRUE(IsPEFile(InputLayout(analysis)));
}

TEST_F(AnalyzeTest, SectionsAndRestInTableOrder) {
  PeLayout pe;
  // Three sections and the overlay give five plans with the whole file. .bss has size 0 but keeps
  // its place, so .data is plan 3 and the rest is plan 4.
  pe.sections = {{".text", 0x20, 0x200, std::string(0x20, '\x90')},
                 {".bss", 0, 0x300, ""},
                 {".data", 0x10, 0x220, std::string(0x10, 'D')}};
  pe.overlay = std::string(0x30, '\xEE');
  const std::string bytes = BuildPe(pe);
  const std::string path = dir_.Write("prog.exe", bytes);
  const auto plans = Measure(path);
  ASSERT_EQ(plans.size(), 5u);
  EXPECT_EQ(plans[0].counts, CountsOf(bytes));
  EXPECT_EQ(plans[1].caption, U".text");
  EXPECT_EQ(plans[1].counts[0x90], 0x20u);
  EXPECT_EQ(plans[1].percent, Percent(0x20, static_cast<std::int64_t>(bytes.size())));
  EXPECT_EQ(plans[2].caption, U".bss");  // no raw data: captions only, 0 %
  EXPECT_FALSE(plans[2].has_data);
  EXPECT_EQ(plans[2].percent, 0);
  EXPECT_EQ(plans[3].counts[static_cast<unsigned char>('D')], 0x10u);
  EXPECT_EQ(plans[4].caption, U"***REST***");
  EXPECT_EQ(plans[4].counts[0xEE], 0x30u);
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(path, &analysis), AnalyzeStatus::kOk);
  EXPECT_EQ(analysis.size, static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(InputIdentity(analysis).SameFileAs(test::IdentityOf(path)));
  EXPECT_EQ(GetSectionCount(InputLayout(analysis)), 3);
  const HistogramImages images = DrawHistograms(analysis);
  // This is an index, not a count: five images, the last of them number 4.
  EXPECT_EQ(images.LastHistogramImage, 4);
  ASSERT_EQ(images.images.size(), 5u);
  for (std::size_t k = 0; k < images.images.size(); ++k) {
    Image one;
    DrawPlan(analysis.plans[k], one);
    EXPECT_EQ(one.pixels, images.images[k].pixels) << k;
  }
}

TEST_F(AnalyzeTest, PercentagesRoundHalfToEven) {
  // The exact values are 12.5, 37.5, 0.5 and 1.5: a tie goes to the even neighbour, so 12.5 falls
  // to 12 and 1.5 rises to 2. In the last case 0x7FFFFFFF times 100 no longer fits in 32 bits,
  // though the result does.
  EXPECT_EQ(Percent(1, 8), 12);
  EXPECT_EQ(Percent(3, 8), 38);
  EXPECT_EQ(Percent(1, 200), 0);
  EXPECT_EQ(Percent(3, 200), 2);
  EXPECT_EQ(Percent(0x7FFFFFFF, 100), 2147483647);
}

TEST_F(AnalyzeTest, SectionPastTheEndCountsItsMissingBytesAsZeros) {
  PeLayout pe;
  // 0x40 bytes claimed at 0x200, of which only 0x10 exist.
  pe.sections = {{".text", 0x40, 0x200, std::string(0x10, 'A')}};
  const std::string path = dir_.Write("cut.exe", BuildPe(pe));
  const auto plans = Measure(path);
  // No rest here: the section's claimed end, 0x240, lies behind the file's end at 0x210.
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[1].counts['A'], 0x10u);
  EXPECT_EQ(plans[1].counts[0], 0x30u);
  // The percentage takes the claimed 0x40 bytes, not the 0x10 that exist: 64 of 528 is 12, where
  // 16 would give 3.
  EXPECT_EQ(plans[1].percent, Percent(0x40, 0x210));
}

TEST_F(AnalyzeTest, HugeClaimsAreCountedArithmetically) {
  PeLayout pe;
  // As a signed 32-bit number 0xFFFFFFF0 is -16, so "neg" starts before the file; "big" ends at
  // 0xFFFFFFEF, above the largest signed 32-bit value, so end offsets need wider arithmetic.
  pe.sections = {{"big", 0x7FFFFFFF, 0x7FFFFFF0, ""}, {"neg", 0x20, 0xFFFFFFF0, ""}};
  const std::string path = dir_.Write("lies.exe", BuildPe(pe));
  const auto plans = Measure(path);
  ASSERT_EQ(plans.size(), 4u);  // whole, big, neg, rest from the last entry's end (16)
  EXPECT_EQ(plans[1].counts[0], 0x7FFFFFFFu);
  // "neg" covers [-16, 16): 16 zeros before the start, then the first 16 bytes.
  ByteCounts neg = CountsOf(test::ReadFileBytes(path).substr(0, 16));
  neg[0] += 16;
  EXPECT_EQ(plans[2].counts, neg);
  EXPECT_EQ(plans[3].caption, U"***REST***");
}

TEST_F(AnalyzeTest, SectionNamesAreWindows1252AndFileNamesUtf8) {
  PeLayout pe;
  // 0x80 tells Windows-1252 from Latin-1: the euro sign here, a control character there. The t
  // after \xE9 also ends the hex escape.
  pe.sections = {{"\x80\xE9t\xFF", 1, 0x200, "x"}};
  const auto plans = Measure(dir_.Write("caf\xC3\xA9.exe", BuildPe(pe)));
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].caption, U"caf\u00E9.exe");
  EXPECT_EQ(plans[1].caption, U"\u20AC\u00E9t\u00FF");
}

TEST_F(AnalyzeTest, OnlyTheFirst98EntriesGetHistogramsAndTheRestFollows) {
  PeLayout pe;
  // 200 entries against a limit of 98: whole file, 98 sections and the rest make 100 plans, so the
  // last image is number 99.
  for (int i = 0; i < 200; ++i) pe.sections.push_back({"s", 1, 0x10, ""});
  pe.overlay = "overlay";
  const std::string path = dir_.Write("many.exe", BuildPe(pe));
  const auto plans = Measure(path);
  ASSERT_EQ(plans.size(), 1u + 98u + 1u);
  EXPECT_EQ(plans.back().caption, U"***REST***");
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(path, &analysis), AnalyzeStatus::kOk);
  EXPECT_EQ(DrawHistograms(analysis).LastHistogramImage, 99);
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// The library's own face: options, bytes in memory and the error text.
class AnalyzeOptionsTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// One line of text for an analysis, so that two of them compare in a single step over what the
// JSON writes.
std::string JsonOf(const FileAnalysis& analysis) { return HistogramsJson(analysis, JsonLayout::kOneLine); }

TEST_F(AnalyzeOptionsTest, BytesInMemoryAnalyseLikeTheFileOfThoseBytesAtThatPath) {
  PeLayout past_the_end;
  past_the_end.sections = {{".text", 0x200, 0x200, std::string(0x200, '\x90')},
                           {".bss", 0x4000, 0x10000, ""},  // past the end: zeros
                           {".neg", 0x100, 0xFFFFFF00u, ""}};
  past_the_end.overlay = "overlay";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"sample.exe", test::SamplePe()},
      {"past end.exe", BuildPe(past_the_end)},
      {"n\xC3\xA4me.txt", "plain text, not PE\n"},
      {"mz", "MZ"},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.Write(c.name, c.bytes);
    AnalyzeOptions options;
    options.sha256 = true;
    options.profile = true;
    FileAnalysis from_file;
    FileAnalysis from_memory;
    ASSERT_EQ(AnalyzeFile(path, options, &from_file), AnalyzeStatus::kOk) << c.name;
    // The bytes get the path of the file as their name, because the caption of the whole-file plan
    // comes from it and the JSON texts must be equal.
    ASSERT_EQ(AnalyzeBytes(c.bytes.data(), c.bytes.size(), path, options, &from_memory), AnalyzeStatus::kOk)
        << c.name;
    EXPECT_EQ(JsonOf(from_memory), JsonOf(from_file)) << c.name;
    EXPECT_EQ(from_memory.sha256.size(), 64u);
    const HistogramImages file_images = DrawHistograms(from_file);
    const HistogramImages memory_images = DrawHistograms(from_memory);
    ASSERT_EQ(memory_images.images.size(), file_images.images.size()) << c.name;
    for (std::size_t k = 0; k < file_images.images.size(); ++k) {
      EXPECT_TRUE(memory_images.images[k].pixels == file_images.images[k].pixels) << c.name << " image " << k;
    }
    EXPECT_TRUE(InputIdentity(from_file).known);
    EXPECT_FALSE(InputIdentity(from_memory).known);  // no file to protect
  }
}

// Bytes that do not repeat in any short stretch, so that counts tell apart
// ranges that are off by a few bytes.
std::string Scrambled(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes in each run. The top
    // byte is taken because the low byte of such a sequence repeats after at most 256 steps.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// A run with the profile takes every histogram's counts from its one pass
// over the file; they are those a run without it reads range by range:
// sections that overlap, share an end, lie past the end of the file or
// before its start, an overlay, in a file analysed from memory, in a file
// read in one go and in one read in chunks by several threads.
TEST_F(AnalyzeOptionsTest, OnePassGivesTheCountsOfEveryRange) {
  PeLayout small;
  small.sections = {{".text", 0x300, 0x200, Scrambled(0x300, 1)},
                    {".data", 0x180, 0x380, ""},  // inside .text, to its end
                    {".bss", 0x4000, 0x10000, ""},
                    {".neg", 0x100, 0xFFFFFF00u, ""},
                    {".zero", 0, 0x210, ""}};
  small.overlay = Scrambled(3000, 2);
  PeLayout large;  // above the size read in one go, enough for two threads
  // .rsrc lies inside .text at an odd offset; .tail begins 0x800 bytes before the end of .text and
  // goes 0x800 beyond it, so one range covers part of another and bytes behind it.
  large.sections = {{".text", 9u << 20, 0x400, Scrambled(9u << 20, 3)},
                    {".rsrc", 0x12345, 0x400 + (5u << 20) + 17, ""},
                    {".tail", 0x1000, (9u << 20) + 0x400 - 0x800, ""}};
  large.overlay = Scrambled(5000, 4);
  for (const auto& [name, bytes] : {std::pair{"small.exe", BuildPe(small)}, std::pair{"large.exe", BuildPe(large)}}) {
    const std::string path = dir_.Write(name, bytes);
    AnalyzeOptions plain;
    plain.sha256 = true;
    plain.threads = 2;
    FileAnalysis reference;
    ASSERT_EQ(AnalyzeFile(path, plain, &reference), AnalyzeStatus::kOk) << name;
    ASSERT_TRUE(reference.overlay) << name;
    // A copy of the reference's options with the profile switched on as the one change, so a
    // difference in the counts comes from the profile pass.
    AnalyzeOptions profiled = plain;
    profiled.profile = true;
    FileAnalysis from_file;
    FileAnalysis from_memory;
    ASSERT_EQ(AnalyzeFile(path, profiled, &from_file), AnalyzeStatus::kOk) << name;
    ASSERT_EQ(AnalyzeBytes(bytes.data(), bytes.size(), path, profiled, &from_memory), AnalyzeStatus::kOk) << name;
    for (const FileAnalysis* got : {&from_file, &from_memory}) {
      ASSERT_EQ(got->plans.size(), reference.plans.size()) << name;
      for (std::size_t i = 0; i < reference.plans.size(); ++i) {
        EXPECT_EQ(got->plans[i].counts, reference.plans[i].counts) << name << " histogram " << i;
      }
      EXPECT_EQ(got->overlay_counts, reference.overlay_counts) << name;
      EXPECT_EQ(got->sha256, reference.sha256) << name;
    }
    // The section past the end is counted as zeros and the one before the
    // start as zeros and the file's first bytes, as the sections say.
    EXPECT_EQ(reference.plans[1].counts, CountsOf(bytes.substr(reference.plans[1].offset, reference.plans[1].size)));
    EXPECT_EQ(JsonOf(from_memory), JsonOf(from_file)) << name;
  }
}

TEST_F(AnalyzeOptionsTest, FailuresTellWhatFailedAndTheSystemsReason) {
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(dir_.File("missing"), AnalyzeOptions{}, &analysis), AnalyzeStatus::kCantOpen);
  EXPECT_EQ(analysis.status, AnalyzeStatus::kCantOpen);
  EXPECT_NE(analysis.error, 0);
  EXPECT_EQ(ErrorMessage(analysis), "can't open: " + SystemErrorText(analysis.error));

  // The same `analysis` goes through three calls, so each must replace what the last one left:
  // after the failed open the message has no system reason, and after success it is empty.
  EXPECT_EQ(AnalyzeBytes(nullptr, 0, "nothing", AnalyzeOptions{}, &analysis), AnalyzeStatus::kEmpty);
  EXPECT_EQ(ErrorMessage(analysis), "empty file");
  EXPECT_EQ(analysis.path, "nothing");

  const std::string bytes = "data";
  ASSERT_EQ(AnalyzeBytes(bytes.data(), bytes.size(), "data.bin", AnalyzeOptions{}, &analysis), AnalyzeStatus::kOk);
  EXPECT_EQ(ErrorMessage(analysis), "");
  EXPECT_EQ(analysis.sha256, "");  // not asked for
}

TEST_F(AnalyzeOptionsTest, ProgressComesOnTheCallingThreadAndEndsWithTheTotal) {
  // Several chunks, enough for more than one counting thread.
  std::string bytes(40u << 20, '\0');
  // Every 4093rd byte gets the low byte of its index: 0, 253, 250 and so on. The step is odd, so
  // all 256 values turn up, spread over the whole input.
  for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>(i);
  std::optional<ByteCounts> first_counts;
  for (const unsigned threads : {1u, 4u}) {
    const std::thread::id caller = std::this_thread::get_id();
    // `calls` and `elsewhere` are written without a lock, which relies on the very rule under
    // test: reports come on the calling thread.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    bool elsewhere = false;
    AnalyzeOptions options;
    options.threads = threads;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      if (std::this_thread::get_id() != caller) elsewhere = true;
      calls.emplace_back(done, total);
    };
    FileAnalysis analysis;
    ASSERT_EQ(AnalyzeBytes(bytes.data(), bytes.size(), "big.bin", options, &analysis), AnalyzeStatus::kOk);
    EXPECT_FALSE(elsewhere) << threads;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{bytes.size()}, std::uint64_t{bytes.size()})) << threads;
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i - 1].first, calls[i].first);
    // The run with one thread sets the counts that the run with four must reach.
    if (!first_counts) first_counts = analysis.plans[0].counts;
    EXPECT_EQ(analysis.plans[0].counts, *first_counts) << threads;
  }
}

TEST_F(AnalyzeOptionsTest, ACancelledAnalysisSaysSo) {
  const std::string bytes = test::SamplePe();
  const std::string path = dir_.Write("sample.exe", bytes);
  // Set before the call, so the result does not depend on timing. `options` holds a pointer to it,
  // so the flag must live as long as the calls that use it.
  std::atomic<bool> cancel{true};
  AnalyzeOptions options;
  options.cancel = &cancel;
  int reports = 0;
  options.progress = [&reports](std::uint64_t, std::uint64_t) { ++reports; };
  FileAnalysis analysis;
  EXPECT_EQ(AnalyzeFile(path, options, &analysis), AnalyzeStatus::kCancelled);
  EXPECT_EQ(ErrorMessage(analysis), "cancelled");
  EXPECT_EQ(AnalyzeBytes(bytes.data(), bytes.size(), path, options, &analysis), AnalyzeStatus::kCancelled);
  EXPECT_EQ(analysis.status, AnalyzeStatus::kCancelled);
  // One count for both calls, since they share `options`.
  EXPECT_EQ(reports, 0);  // no end report for work that did not end
}

}  // namespace
}  // namespace morvane
