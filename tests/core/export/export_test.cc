#include "core/export/export.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/test_util.h"

namespace morvane {
namespace {

TEST(SaveExtensionTest, TakesTheTextAfterTheLastUsableDot) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"out.png", "png"},
      {"C:\\x\\OUT.PNG", "PNG"},
      {"x.JPEG", "JPEG"},
      {"out", ""},
      {".png", ""},           // a dot as the first character
      {"dir/.png", ""},       // a dot right after a separator
      {"a.b/out", ""},        // a separator after the dot
      {"a.b c", ""},          // a blank after the dot
      {"out.gif", "gif"},
      {"out.", ""},
      {"out.png\"x", "png"},  // a double quote ends it
      {"archive.tar.gz", "gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(SaveExtension(c.path), c.extension) << c.path;
}

// The format, the extension and the base come from one reading, so a path
// never gets a format from its ending while its further files are named as
// if it had no extension (".png": the files ".pn.sec01..text.").
TEST(SplitSavePathTest, FormatExtensionAndBaseAgree) {
  const struct {
    const char* path;
    std::optional<ImageFormat> format;
    bool data;
    const char* extension;
    const char* base;
  } cases[] = {
      {"out.png", ImageFormat::kPng, false, "png", "out"},
      {"C:\\x\\OUT.PNG", ImageFormat::kPng, false, "PNG", "C:\\x\\OUT"},
      {"x.JPEG", ImageFormat::kJpeg, false, "JPEG", "x"},
      {"x.jpg", ImageFormat::kJpeg, false, "jpg", "x"},
      {"a.b/x.Bmp", ImageFormat::kBmp, false, "Bmp", "a.b/x"},
      {"r.JSON", std::nullopt, true, "JSON", "r"},
      {"out.gif", std::nullopt, false, "gif", "out"},
      // A name that begins with its only dot has no extension, so it names
      // no format, whatever follows the dot.
      {".png", std::nullopt, false, "", ".png"},
      {"o/.png", std::nullopt, false, "", "o/.png"},
      {".json", std::nullopt, false, "", ".json"},
      {"out", std::nullopt, false, "", "out"},
      {"png", std::nullopt, false, "", "png"},
      {"a.png/out", std::nullopt, false, "", "a.png/out"},
      {"a.png c", std::nullopt, false, "", "a.png c"},
      // The extension shown ends at a double quote; the format needs the
      // whole ending.
      {"out.png\"x", std::nullopt, false, "png", "out"},
  };
  for (const auto& c : cases) {
    const SavePathParts parts = SplitSavePath(c.path);
    EXPECT_EQ(parts.format, c.format) << c.path;
    EXPECT_EQ(parts.data, c.data) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
    EXPECT_EQ(parts.base, c.base) << c.path;
    EXPECT_EQ(WantsDataExport(c.path), c.data) << c.path;
  }
}

TEST(SectionFileNameTest, NumbersAndNames) {
  EXPECT_EQ(SectionFileName("out", 1, ".text", "png"), "out.sec01..text.png");
  EXPECT_EQ(SectionFileName("C:\\x\\OUT", 12, ".rdata", "PNG"), "C:\\x\\OUT.sec12..rdata.PNG");
  EXPECT_EQ(SectionFileName("out", 4, "", "png"), "out.sec04..png");
  EXPECT_EQ(SectionFileName("out", 98, "UPX0", "bmp"), "out.sec98.UPX0.bmp");
}

TEST(SectionFileNameTest, NamesFromTheFileCannotSteerThePath) {
  EXPECT_EQ(SectionFileName("out", 1, "/4", "png"), "out.sec01._4.png");
  EXPECT_EQ(SectionFileName("out", 1, "../../x", "png"), "out.sec01..._.._x.png");
  EXPECT_EQ(SectionFileName("out", 1, "a\\b<>:\"|?*", "png"), "out.sec01.a_b_______.png");
  // Bytes above 0x7F stay the characters they are (Windows-1252 made UTF-8
  // where file names are Unicode).
  EXPECT_EQ(SectionFileName("out", 1, std::string("\x01\x1f\x7f\x80\xff", 5), "png"),
            test::NameOnDisk("out.sec01.___\x80\xff.png"));
}

}  // namespace
}  // namespace morvane
