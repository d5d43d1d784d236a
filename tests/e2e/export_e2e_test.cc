// Runs the built program headless on files made by the PE builder and reads
// the exported images back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::DecodeBmp;
using test::FileExists;
using test::ListDir;
using test::PeLayout;
using test::ProcessResult;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

ProcessResult Morvane(const std::vector<std::string>& args, const std::string& cwd = "") {
  return RunProcess(MORVANE_BINARY, args, {}, cwd);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(ExportEndToEnd, PeWithSectionsAndOverlayGivesFiveFilesInEveryFormat) {
  for (const std::string ext : {"png", "bmp", "jpg", "JPEG"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    const std::string input = dir.Write("prog.exe", test::SamplePe());
    const auto r = Morvane({"-n", "-s", dir.File("out." + ext), input});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> want{"out." + ext, "out.sec01..text." + ext, "out.sec02..rdata." + ext,
                                  "out.sec03..data." + ext, "out.Rest." + ext, "prog.exe"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ListDir(dir.path()), want);
  }
}

// The images of one input are the same files on every platform: the
// references were exported by the Linux build (libpng), and PNG bytes that
// match mean every pixel matches.
TEST(ExportEndToEnd, PngFilesMatchTheReferenceByteForByte) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  const auto r = Morvane({"-n", "-s", dir.File("out.png"), input});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const std::string name :
       {"out.png", "out.sec01..text.png", "out.sec02..rdata.png", "out.sec03..data.png", "out.Rest.png"}) {
    SCOPED_TRACE(name);
    const std::string reference = ReadFileBytes(std::string(MORVANE_FIXTURES "/export/") + name);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ReadFileBytes(dir.File(name)), reference);
  }
}

TEST(ExportEndToEnd, LegacySwitchesExportTheSameFiles) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  const auto r = Morvane({"-nogui", "-save", dir.File("out.bmp"), input});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(FileExists(dir.File("out.sec03..data.bmp")));
  EXPECT_TRUE(FileExists(dir.File("out.Rest.bmp")));
}

TEST(ExportEndToEnd, ExportedBitmapShowsTheCounts) {
  TempDir dir;
  const std::string input = dir.Write("aaaa", std::string(1000, 'a'));
  ASSERT_EQ(Morvane({"-n", "-s", dir.File("out.bmp"), input}).exit_code, 0);
  Image image;
  ASSERT_TRUE(DecodeBmp(ReadFileBytes(dir.File("out.bmp")), &image));
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 200);
  for (int y = 0; y <= 100; ++y) EXPECT_EQ(image.At('a', y), kGreen) << y;
  EXPECT_EQ(image.At('b', 100), kGreen);
  EXPECT_EQ(image.At('b', 99), kBlack);
  EXPECT_EQ(image.At(0, 100), kRed);
  EXPECT_EQ(image.At(0, 199), kRed);
  EXPECT_EQ(image.At(1, 199), kBlack);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"aaaa", "out.bmp"}));
}

TEST(ExportEndToEnd, HostileSectionNamesStayInTheSaveFolder) {
  TempDir dir;
  PeLayout pe;
  pe.sections = {{"/4", 4, 0x200, "abcd"}, {"..\\..\\x", 4, 0x204, "efgh"}, {std::string(8, '\xFF'), 4, 0x208, "ijkl"}};
  const std::string input = dir.Write("dll.dll", BuildPe(pe));
  std::filesystem::create_directory(dir.File("save"));
  const auto r = Morvane({"-n", "-s", dir.File("save/o.bmp"), input});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ListDir(dir.File("save")),
            (std::vector<std::string>{"o.bmp", "o.sec01._4.bmp", "o.sec02..._.._x.bmp",
                                      test::NameOnDisk("o.sec03." + std::string(8, '\xFF') + ".bmp")}));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"dll.dll", "save"}));
}

TEST(ExportEndToEnd, WriteFailures) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());

  // The whole-file image cannot be written: the run ends with the message.
  auto r = Morvane({"-n", "-s", dir.File("nowhere/out.png"), input});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(EndsWith(r.out, "ERROR: Can't write file \"" + dir.File("nowhere/out.png") + "\"\r\n\r\n")) << r.out;

  // One section file cannot be written: the others are, with a warning.
  std::filesystem::create_directory(dir.File("out.sec02..rdata.png"));
  r = Morvane({"-n", "-s", dir.File("out.png"), input});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "WARNING: Can't write file \"" + dir.File("out.sec02..rdata.png") + "\"\n");
  EXPECT_TRUE(FileExists(dir.File("out.sec03..data.png")));
  EXPECT_TRUE(FileExists(dir.File("out.Rest.png")));
}

TEST(ExportEndToEnd, UnsupportedFormatWithoutGui) {
  TempDir dir;
  const std::string input = dir.Write("f.bin", "data");
  for (const std::string& save : {std::string("out.gif"), std::string("out")}) {
    const auto r = Morvane({"-n", "-s", dir.File(save), input});
    EXPECT_EQ(r.exit_code, 1);
    const std::string ext = save == "out" ? "" : "gif";
    EXPECT_TRUE(EndsWith(r.out, "ERROR: Unsupported imageformat \"" + ext + "\"\r\n\r\n")) << r.out;
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"f.bin"}));
}

// A file name that begins with its only dot has no extension: ".png"
// names no format, so nothing is written, not "o/.png" beside
// "o/.pn.sec01..text." files.
TEST(ExportEndToEnd, ANameThatIsOnlyAnExtensionNamesNoFormat) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  std::filesystem::create_directory(dir.File("o"));
  for (const std::string save : {".png", ".JPG", ".json"}) {
    SCOPED_TRACE(save);
    const auto r = Morvane({"-n", "-s", dir.File("o/" + save), input});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(EndsWith(r.out, "ERROR: Unsupported imageformat \"\"\r\n\r\n")) << r.out;
    EXPECT_EQ(ListDir(dir.File("o")), std::vector<std::string>{});
  }
}

TEST(ExportEndToEnd, InputErrorsEndTheRun) {
  TempDir dir;
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.File("missing"), "ERROR: Can't open file \"" + dir.File("missing") + "\"!"},
      {dir.path(), "ERROR: Can't open file \"" + dir.path() + "\"!"},
      {dir.Write("empty", ""), "ERROR: Empty file \"" + dir.File("empty") + "\"!"},
  };
  for (const auto& c : cases) {
    const auto r = Morvane({"-n", "-s", dir.File("o.png"), c.path});
    EXPECT_EQ(r.exit_code, 1) << c.path;
    EXPECT_TRUE(EndsWith(r.out, c.message + "\r\n\r\n")) << r.out;
  }
  EXPECT_FALSE(FileExists(dir.File("o.png")));
}

TEST(ExportEndToEnd, NonPeAndSectionlessPeGiveOneFile) {
  TempDir dir;
  PeLayout no_sections;
  PeLayout negative;
  negative.number_of_sections = 0xFFFF;
  for (const std::string& bytes : {std::string("just text"), std::string("MZ"), BuildPe(no_sections), BuildPe(negative)}) {
    TempDir out;
    const auto r = Morvane({"-n", "-s", out.File("o.bmp"), dir.Write("in", bytes)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"o.bmp"});
  }
}

}  // namespace
}  // namespace morvane
