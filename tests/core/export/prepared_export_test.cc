// Exports made in memory and written later, as runs over several inputs
// make them: the same files, byte for byte, as the export that writes as
// it goes, also when the images come from the cache of encoded images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/export/export.h"
#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::TempDir;

TEST(PreparedExportTest, MakesTheFilesTheExportWritesAlsoFromTheCache) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePeWithSections(6));
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, &analysis), AnalyzeStatus::kOk);
  for (const char* extension : {"png", "bmp", "json"}) {
    const std::string save = dir.File(std::string("direct.") + extension);
    ExportScratch scratch;
    const ExportResult direct = ExportHistograms(analysis, save, {}, scratch);
    ASSERT_EQ(direct.failure, ExportFailure::kNone);

    EncodedImageCache cache(8 << 20);
    // The second time every image comes from the cache.
    for (int pass = 0; pass < 2; ++pass) {
      const PreparedExport prepared = PrepareExport(analysis, save, BarScale::kLinear, scratch, &cache);
      ASSERT_EQ(prepared.failure, ExportFailure::kNone);
      ASSERT_EQ(prepared.files.size(), direct.written.size()) << extension;
      for (std::size_t i = 0; i < prepared.files.size(); ++i) {
        EXPECT_EQ(prepared.files[i].path, direct.written[i]);
        EXPECT_TRUE(prepared.files[i].made);
        EXPECT_EQ(prepared.files[i].bytes, test::ReadFileBytes(direct.written[i])) << direct.written[i] << " pass " << pass;
      }
    }
    // Only PNG and JPEG images are kept: a BMP is made again.
    const std::size_t images = std::string(extension) == "png" ? direct.written.size() : 0;
    EXPECT_EQ(cache.hits(), images) << extension;
    EXPECT_EQ(cache.misses(), images) << extension;
  }
}

TEST(PreparedExportTest, WritingThePreparedFilesGivesTheSameResult) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  FileAnalysis analysis;
  ASSERT_EQ(AnalyzeFile(input, &analysis), AnalyzeStatus::kOk);
  ExportScratch scratch;
  const PreparedExport prepared = PrepareExport(analysis, dir.File("out.png"), BarScale::kLogarithmic, scratch);
  const ExportResult written = WritePreparedExport(prepared, InputIdentity(analysis), {});
  ASSERT_EQ(written.written.size(), prepared.files.size());
  for (const PreparedFile& file : prepared.files) EXPECT_EQ(test::ReadFileBytes(file.path), file.bytes);

  // A save path that cannot be written stops the export there, with the
  // system's reason.
  const PreparedExport nowhere = PrepareExport(analysis, dir.File("no/out.png"), BarScale::kLinear, scratch);
  const ExportResult failed = WritePreparedExport(nowhere, InputIdentity(analysis), {});
  EXPECT_EQ(failed.failure, ExportFailure::kCantWrite);
  EXPECT_NE(failed.error, 0);
  EXPECT_TRUE(failed.written.empty());

  // Nothing is ever written over the input.
  const PreparedExport over_input = PrepareExport(analysis, input + ".json", BarScale::kLinear, scratch);
  PreparedExport aimed = over_input;
  aimed.files[0].path = input;
  EXPECT_EQ(WritePreparedExport(aimed, InputIdentity(analysis), {}).failure, ExportFailure::kCantWrite);
  EXPECT_EQ(test::ReadFileBytes(input), test::SamplePe());
}

TEST(EncodedImageCacheTest, KeepsWithinItsBudgetAndDropsTheLeastRecentlyUsed) {
  EncodedImageCache cache(100);
  const std::string forty(40, 'x');
  cache.Add("a", forty);  // 41 bytes
  cache.Add("b", forty);  // 82
  ASSERT_TRUE(cache.Find("a"));  // "a" is now the most recent
  cache.Add("c", forty);  // 123: "b" goes
  EXPECT_FALSE(cache.Find("b"));
  EXPECT_EQ(cache.Find("a"), forty);
  EXPECT_EQ(cache.Find("c"), forty);
  // An entry larger than the whole budget is not kept, and drops nothing.
  cache.Add("d", std::string(200, 'y'));
  EXPECT_FALSE(cache.Find("d"));
  EXPECT_TRUE(cache.Find("a"));
  EXPECT_TRUE(cache.Find("c"));
}

TEST(EncodedImageCacheTest, ImagesThatDifferInOnePixelOrInSizeHaveDifferentKeys) {
  Image a;
  CreateImage(a, 4, 3);
  Image b = a;
  b.pixels[17] = 1;
  Image c;
  CreateImage(c, 3, 4);
  EXPECT_EQ(EncodedImageCache::Key(a, ImageFormat::kPng), EncodedImageCache::Key(Image(a), ImageFormat::kPng));
  EXPECT_NE(EncodedImageCache::Key(a, ImageFormat::kPng), EncodedImageCache::Key(b, ImageFormat::kPng));
  EXPECT_NE(EncodedImageCache::Key(a, ImageFormat::kPng), EncodedImageCache::Key(c, ImageFormat::kPng));
  EXPECT_NE(EncodedImageCache::Key(a, ImageFormat::kPng), EncodedImageCache::Key(a, ImageFormat::kBmp));
}

}  // namespace
}  // namespace morvane
