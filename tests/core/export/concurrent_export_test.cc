// Analyses are values: several of them live in one process at once, on
// different threads, and each export reports what it did instead of ending
// the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/analyze.h"
#include "morvane/morvane.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::TempDir;

// Every file of `folder`, by name, with its bytes.
std::vector<std::pair<std::string, std::string>> FilesIn(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : test::ListDir(folder)) files.emplace_back(name, test::ReadFileBytes(folder + "/" + name));
  return files;
}

std::string MakeFolder(const TempDir& dir, const std::string& name) {
  std::filesystem::create_directory(dir.File(name));
  return dir.File(name);
}

// Analyses `input` and exports it to `save_path` on the calling thread.
ExportResult AnalyseAndExport(const std::string& input, const std::string& save_path) {
  FileAnalysis analysis;
  if (AnalyzeFile(input, &analysis) != AnalyzeStatus::kOk) return ExportResult{ExportFailure::kCantWrite, "", {}, {}};
  ExportScratch scratch;
  return ExportHistograms(analysis, save_path, ExportOptions{}, scratch);
}

TEST(ConcurrentExportTest, TwoFilesAnalysedAndExportedAtOnceGiveTheFilesOfTwoSeparateRuns) {
  TempDir dir;
  test::PeLayout other;
  other.sections = {{"CODE", 0x300, 0x200, std::string(0x300, '\xC3')},
                    {"DATA", 0x80, 0x500, std::string(0x40, 'd')},
                    {".bss", 0, 0, ""},
                    {".reloc", 0x20, 0x580, std::string(0x20, '\x01')}};
  const std::string inputs[2] = {dir.Write("a.exe", test::SamplePe()), dir.Write("b.exe", test::BuildPe(other))};

  for (const char* extension : {"bmp", "png"}) {
    SCOPED_TRACE(extension);
    // What two separate runs of the program write.
    std::vector<std::pair<std::string, std::string>> expected[2];
    for (int f = 0; f < 2; ++f) {
      const std::string folder = MakeFolder(dir, std::string("ref-") + extension + std::to_string(f));
      const test::ProcessResult run =
          test::RunProcess(MORVANE_BINARY, {"-n", "-s", folder + "/out." + extension, inputs[f]});
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
      expected[f] = FilesIn(folder);
    }
    ASSERT_EQ(expected[0].size(), 5u);  // the whole file, three sections, the rest
    ASSERT_EQ(expected[1].size(), 6u);  // the whole file, four sections, the rest
    ASSERT_NE(expected[0], expected[1]);

    // The same two exports, at once on two threads, several times over.
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      std::string folders[2];
      ExportResult results[2];
      for (int f = 0; f < 2; ++f) {
        folders[f] = MakeFolder(dir, std::string("run-") + extension + std::to_string(round) + std::to_string(f));
      }
      std::thread threads[2];
      for (int f = 0; f < 2; ++f) {
        threads[f] = std::thread([&, f] {
          results[f] = AnalyseAndExport(inputs[f], folders[f] + "/out." + extension);
        });
      }
      for (std::thread& thread : threads) thread.join();
      for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(results[f].failure, ExportFailure::kNone);
        EXPECT_EQ(results[f].written.size(), expected[f].size());
        EXPECT_TRUE(results[f].not_written.empty());
        EXPECT_TRUE(FilesIn(folders[f]) == expected[f]) << "file " << f;
      }
    }
  }
}

TEST(ConcurrentExportTest, AnExportThatCannotWriteReportsItAndReturns) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, &analysis), AnalyzeStatus::kOk);
  ExportScratch scratch;

  struct Case {
    const char* name;
    std::string save_path;
    ExportFailure failure;
    std::string extension;
  };
  const Case cases[] = {
      {"folder missing", dir.File("no/such/folder/out.bmp"), ExportFailure::kCantWrite, ""},
      {"data export, folder missing", dir.File("no/such/folder/out.json"), ExportFailure::kCantWrite, ""},
      {"a folder where the file would go", dir.File("taken.png"), ExportFailure::kCantWrite, ""},
      {"unknown format", dir.File("out.gif"), ExportFailure::kUnsupportedFormat, "gif"},
      {"the input's own name", input, ExportFailure::kUnsupportedFormat, "exe"},
  };
  std::filesystem::create_directory(dir.File("taken.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportResult result = ExportHistograms(analysis, c.save_path, ExportOptions{}, scratch);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.extension, c.extension);
    // A failed write says why; a refusal of the format is the program's own.
    EXPECT_EQ(result.error != 0, c.failure == ExportFailure::kCantWrite) << result.error;
    EXPECT_TRUE(result.written.empty());
  }
  EXPECT_EQ(test::ReadFileBytes(input), test::SamplePe());
  EXPECT_EQ(test::ListDir(dir.path()), (std::vector<std::string>{"prog.exe", "taken.png"}));

  // A save path that names the input with an image ending is refused too:
  // the input is never overwritten.
  const std::string bmp_input = dir.Write("input.bmp", test::SamplePe());
  FileAnalysis bmp_analysis;
  ASSERT_EQ(AnalyzeFile(bmp_input, &bmp_analysis), AnalyzeStatus::kOk);
  const ExportResult refused = ExportHistograms(bmp_analysis, bmp_input, ExportOptions{}, scratch);
  EXPECT_EQ(refused.failure, ExportFailure::kCantWrite);
  EXPECT_TRUE(refused.written.empty());
  EXPECT_EQ(test::ReadFileBytes(bmp_input), test::SamplePe());
}

TEST(ConcurrentExportTest, ASectionFileThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, &analysis), AnalyzeStatus::kOk);
  const std::string folder = MakeFolder(dir, "save");
  // A folder stands where the .rdata file would go.
  std::filesystem::create_directory(folder + "/out.sec02..rdata.bmp");
  std::vector<std::string> reported;
  ExportOptions options;
  options.not_written = [&](const std::string& path, int error) {
    reported.push_back(path);
    EXPECT_NE(error, 0);
  };
  ExportScratch scratch;
  const ExportResult result = ExportHistograms(analysis, folder + "/out.bmp", options, scratch);
  EXPECT_EQ(result.failure, ExportFailure::kNone);
  EXPECT_EQ(result.not_written, std::vector<std::string>{folder + "/out.sec02..rdata.bmp"});
  EXPECT_EQ(reported, result.not_written);
  EXPECT_EQ(result.written, (std::vector<std::string>{folder + "/out.bmp", folder + "/out.sec01..text.bmp",
                                                      folder + "/out.sec03..data.bmp", folder + "/out.Rest.bmp"}));
  for (const std::string& path : result.written) EXPECT_TRUE(test::IsRegularFile(path)) << path;
}

}  // namespace
}  // namespace morvane
