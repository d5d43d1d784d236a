// Runs the built program with a save path ending in .json and checks the
// document against counts worked out here from the fixture's own bytes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"
#include "tests/support/test_util.h"

namespace morvane {
namespace {

using Json = nlohmann::ordered_json;
using test::PeLayout;
using test::RunProcess;
using test::TempDir;

using Counts = std::array<std::uint64_t, 256>;

// The 256 counts of [offset, offset + size) of `bytes`; positions outside
// the file count as zero bytes.
Counts RangeCounts(const std::string& bytes, std::int64_t offset, std::int64_t size) {
  Counts counts{};
  for (std::int64_t i = 0; i < size; ++i) {
    const std::int64_t at = offset + i;
    const bool inside = at >= 0 && at < static_cast<std::int64_t>(bytes.size());
    ++counts[inside ? static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]) : 0];
  }
  return counts;
}

// log2(n) - sum(c log2 c) / n: the same quantity as -sum(p log2 p), reached
// another way.
double Entropy(const Counts& counts) {
  double n = 0, sum = 0;
  for (const std::uint64_t c : counts) n += static_cast<double>(c);
  for (const std::uint64_t c : counts) {
    if (c > 0) sum += static_cast<double>(c) * std::log2(static_cast<double>(c));
  }
  return std::log2(n) - sum / n;
}

std::int64_t ExpectedPercent(std::int64_t part, std::int64_t whole) {
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(part) / static_cast<double>(whole) * 100.0));
}

struct Expected {
  std::string kind;
  std::string name;  // UTF-8
  std::int64_t offset;
  std::int64_t size;
  bool has_data;
};

// Checks every key of the document, in order, against the fixture.
void CheckDocument(const Json& doc, const std::string& bytes, const std::string& file_name, bool pe,
                   const std::vector<Expected>& expected) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "size", "pe", "histograms"}));
  EXPECT_EQ(doc["file"], file_name);
  EXPECT_EQ(doc["size"], size);
  EXPECT_EQ(doc["pe"], pe);
  ASSERT_EQ(doc["histograms"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& h = doc["histograms"][i];
    const Expected& e = expected[i];
    SCOPED_TRACE("histogram " + std::to_string(i) + " " + e.name);
    keys.clear();
    for (const auto& item : h.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"number", "kind", "name", "offset", "size", "percent", "entropy", "counts"}));
    EXPECT_EQ(h["number"], i);
    EXPECT_EQ(h["kind"], e.kind);
    EXPECT_EQ(h["name"], e.name);
    EXPECT_EQ(h["offset"], e.offset);
    EXPECT_EQ(h["size"], e.size);
    if (!e.has_data) {
      EXPECT_EQ(h["percent"], 0);
      EXPECT_TRUE(h["entropy"].is_null());
      EXPECT_TRUE(h["counts"].is_null());
      continue;
    }
    EXPECT_EQ(h["percent"], ExpectedPercent(e.size, size));
    const Counts counts = RangeCounts(bytes, e.offset, e.size);
    ASSERT_TRUE(h["counts"].is_array());
    ASSERT_EQ(h["counts"].size(), 256u);
    for (std::size_t v = 0; v < 256; ++v) {
      ASSERT_TRUE(h["counts"][v].is_number_unsigned());
      EXPECT_EQ(h["counts"][v].get<std::uint64_t>(), counts[v]) << "byte value " << v;
    }
    ASSERT_TRUE(h["entropy"].is_number_float() || h["entropy"].is_number_integer());
    EXPECT_NEAR(h["entropy"].get<double>(), Entropy(counts), 1e-9);
  }
}

Json Parse(const std::string& text) {
  // Strict: anything RFC 8259 does not allow (NaN, comments, trailing text)
  // throws.
  return Json::parse(text);
}

TEST(DataExportEndToEnd, EveryKindOfRangeAgainstTheFixtureBytes) {
  TempDir dir;
  std::string text(0x300, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 7) % 251);
  PeLayout pe;
  pe.sections = {
      {".text", 0x300, 0x400, text},
      // Claims more than the file holds: the tail counts as zeros.
      {".data", 0x2000, 0x700, std::string(0x80, 'D')},
      // No raw data, with a pointer that is still reported as read.
      {".bss", 0, 0x1234, ""},
      // SizeOfRawData with the top bit set reads as negative: no data.
      {"neg", 0x80000000u, 0x200, ""},
      // PointerToRawData reads as -256: 256 zeros before the file, then its start.
      {"before", 0x200, 0xFFFFFF00u, ""},
      // Quote, backslash, a control character, Windows-1252 0x80 and 0xFF, a slash.
      {std::string("\"\\\x01\x80\xFF/", 6), 0x40, 0x780, std::string(0x40, 'n')},
  };
  pe.overlay = std::string(0x55, '\xCC') + "overlay";
  const std::string bytes = BuildPe(pe);
  const auto size = static_cast<std::int64_t>(bytes.size());
  const std::string input = dir.Write("prog.exe", bytes);

  const std::int64_t rest_offset = 0x780 + 0x40;
  ASSERT_LT(rest_offset, size);
  const std::vector<Expected> expected = {
      {"file", "prog.exe", 0, size, true},
      {"section", ".text", 0x400, 0x300, true},
      {"section", ".data", 0x700, 0x2000, true},
      {"section", ".bss", 0x1234, 0, false},
      {"section", "neg", 0x200, -2147483648LL, false},
      {"section", "before", -256, 0x200, true},
      {"section", "\"\\\x01\xE2\x82\xAC\xC3\xBF/", 0x780, 0x40, true},
      {"rest", "***REST***", rest_offset, size - rest_offset, true},
  };

  // The framework form and the legacy form, with any case of the ending.
  const std::vector<std::vector<std::string>> command_lines = {
      {"-n", "-s", dir.File("out.json"), input},
      {"-nogui", "-save", dir.File("legacy.JSON"), input},
  };
  for (const auto& args : command_lines) {
    const auto r = RunProcess(MORVANE_BINARY, args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  // The save path and nothing else: no images, no section files.
  EXPECT_EQ(test::ListDir(dir.path()), (std::vector<std::string>{"legacy.JSON", "out.json", "prog.exe"}));
  const std::string document = test::ReadFileBytes(dir.File("out.json"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("legacy.JSON")), document);
  CheckDocument(Parse(document), bytes, "prog.exe", true, expected);
}

TEST(DataExportEndToEnd, TheSectionCapAndTheRestNumberAsTheImagesDo) {
  TempDir dir;
  PeLayout pe;
  pe.optional_header_size = 0;
  const std::size_t data_start = test::SectionTableOffset(pe) + 40 * 100;
  for (int i = 0; i < 100; ++i) {
    const auto at = static_cast<std::uint32_t>(data_start + 4 * static_cast<std::size_t>(i));
    pe.sections.push_back({"s" + std::to_string(i), 4, at, std::string(4, static_cast<char>('A' + i % 26))});
  }
  pe.overlay = "tail";
  const std::string bytes = BuildPe(pe);
  const auto size = static_cast<std::int64_t>(bytes.size());
  const auto r = RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.json"), dir.Write("many.dll", bytes)});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::vector<Expected> expected = {{"file", "many.dll", 0, size, true}};
  for (int i = 0; i < 98; ++i) {
    expected.push_back({"section", "s" + std::to_string(i), static_cast<std::int64_t>(data_start) + 4 * i, 4, true});
  }
  // The rest follows the last entry of the table (entry 99), not the last one drawn.
  const std::int64_t rest = static_cast<std::int64_t>(data_start) + 4 * 100;
  expected.push_back({"rest", "***REST***", rest, size - rest, true});
  CheckDocument(Parse(test::ReadFileBytes(dir.File("o.json"))), bytes, "many.dll", true, expected);
}

TEST(DataExportEndToEnd, FilesThatAreNotPeAndUnicodeFileNames) {
  TempDir dir;
  const std::string bytes = "MZ";  // PE by its first bytes, no sections
  const std::string name = "caf\xC3\xA9 \"q\"\t.bin";
  const auto r = RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.json"), dir.Write(name, bytes)});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  CheckDocument(Parse(test::ReadFileBytes(dir.File("o.json"))), bytes, name, true, {{"file", name, 0, 2, true}});

  const std::string plain = "plain text, not an executable\n";
  ASSERT_EQ(RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("p.json"), dir.Write("notes.txt", plain)}).exit_code, 0);
  CheckDocument(Parse(test::ReadFileBytes(dir.File("p.json"))), plain, "notes.txt", false,
                {{"file", "notes.txt", 0, static_cast<std::int64_t>(plain.size()), true}});
}

TEST(DataExportEndToEnd, AFileThatCannotBeWrittenEndsTheRun) {
  TempDir dir;
  const std::string input = dir.Write("prog.exe", test::SamplePe());
  // A folder that does not exist, and the input itself as the save path.
  const std::string victim = dir.Write("victim.json", "{\"keep\": true}");
  const std::vector<std::vector<std::string>> cases = {{"-n", "-s", dir.File("nowhere/out.json"), input},
                                                       {"-n", "-s", victim, victim}};
  for (const auto& args : cases) {
    const auto r = RunProcess(MORVANE_BINARY, args);
    EXPECT_EQ(r.exit_code, 1);
    const std::string message = "ERROR: Can't write file \"" + args[2] + "\"\r\n\r\n";
    EXPECT_TRUE(r.out.size() >= message.size() && r.out.substr(r.out.size() - message.size()) == message) << r.out;
  }
  EXPECT_EQ(test::ListDir(dir.path()), (std::vector<std::string>{"prog.exe", "victim.json"}));
  EXPECT_EQ(test::ReadFileBytes(victim), "{\"keep\": true}");
}

}  // namespace
}  // namespace morvane
