// Every exported byte of a few fixed inputs in every format, compared with
// the CRC-32 and size each file had when the table was recorded. Any change
// to counting, drawing, text, thumbnails or the encoders that alters a single
// output byte or file name shows up here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using test::BuildPe;
using test::ListDir;
using test::PeLayout;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

// Bytes from a fixed generator (std::mt19937 yields the same sequence on
// every platform).
std::string PseudoRandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// A PE large enough for the vector kernels, with a section without raw
// data, a Windows-1252 section name, a text section and an overlay.
std::string MixedPe() {
  PeLayout pe;
  std::string text = PseudoRandomBytes(0x18000, 1);
  for (std::size_t i = 0; i < 0x4000; ++i) text[i] = '\0';  // a long run of one value
  std::string rsrc;
  while (rsrc.size() < 0x2000) rsrc += "The quick brown fox jumps over the lazy dog. ";
  rsrc.resize(0x2000);
  pe.sections = {{".text", 0x18000, 0x400, text},
                 {".bss", 0, 0, ""},
                 {"\xE9t\xE9", 0x2000, 0x18400, rsrc},
                 {".reloc", 0x200, 0x1A400, PseudoRandomBytes(0x180, 2)}};
  pe.overlay = PseudoRandomBytes(0x1234, 3);
  return BuildPe(pe);
}

struct Fixture {
  std::string name;
  std::string bytes;
};

std::vector<Fixture> Fixtures() {
  return {
      {"prog.exe", test::SamplePe()},
      {"mixed.dll", MixedPe()},
      {"a file name much wider than the histogram image \xC3\xA9.txt", std::string(1000, 'a') + "bbbbbbbbcd"},
      {"mz", "MZ"},
  };
}

struct Golden {
  const char* fixture;  // the fixture's name
  const char* file;     // exported file name
  unsigned long crc;
  std::size_t size;
};

// Recorded from the build before the per-file speed work.
const Golden kGolden[] = {
#include "tests/e2e/golden_output.inc"
};

// `text` as the inside of a C string literal: bytes outside printable
// ASCII as three-digit octal escapes.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// One line of the table above.
std::string Line(const std::string& fixture, const std::string& file, unsigned long crc, std::size_t size) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "0x%08lxul, %zu},\n", crc, size);
  return "{\"" + Escape(fixture) + "\", \"" + Escape(file) + "\", " + numbers;
}

TEST(GoldenOutput, EveryFormatByteForByte) {
  std::string expected;
  for (const Golden& g : kGolden) expected += Line(g.fixture, g.file, g.crc, g.size);
  std::string actual;
  for (const Fixture& fixture : Fixtures()) {
    for (const std::string ext : {"bmp", "png", "jpg"}) {
      TempDir dir;
      const std::string input = dir.Write(fixture.name, fixture.bytes);
      const std::string out_dir = dir.File("out");
      ASSERT_EQ(mkdir(out_dir.c_str(), 0777), 0);
      const auto r = RunProcess(MORVANE_BINARY, {"-n", "-s", out_dir + "/out." + ext, input});
      EXPECT_EQ(r.exit_code, 0) << fixture.name << ext << r.out << r.err;
      for (const std::string& file : ListDir(out_dir)) {
        const std::string bytes = ReadFileBytes(out_dir + "/" + file);
        const unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        actual += Line(fixture.name, file, crc, bytes.size());
      }
    }
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace morvane
