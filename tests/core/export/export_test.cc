#include "core/export/export.h"

#include <gtest/gtest.h>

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
