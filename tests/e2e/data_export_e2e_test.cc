// Runs the built program with a save path ending in .json and checks the
// document against counts worked out here from the fixture's own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sha256.h"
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

// 256 x sum(c^2) / n - n: the sum of (c - n/256)^2 / (n/256), multiplied
// out.
double ChiSquare(const Counts& counts) {
  double n = 0, squares = 0;
  for (const std::uint64_t c : counts) {
    n += static_cast<double>(c);
    squares += static_cast<double>(c) * static_cast<double>(c);
  }
  return 256 * squares / n - n;
}

// The entropy along the file and the byte-entropy histogram, read off the
// bytes: windows of max(256, ceil(size / 1024)) bytes; 2048-byte windows
// every 1024 bytes (one of the whole file below 2048 bytes), their
// high-nibble entropy over 2048 doubled, row min(floor(2 H), 15).
void CheckProfile(const Json& doc, const std::string& bytes) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  const std::int64_t window = std::max<std::int64_t>(256, (size + 1023) / 1024);
  const Json& profile = doc["entropy_profile"];
  ASSERT_TRUE(profile.is_object());
  std::vector<std::string> keys;
  for (const auto& item : profile.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"window", "entropy"}));
  EXPECT_EQ(profile["window"], window);
  ASSERT_EQ(profile["entropy"].size(), static_cast<std::size_t>((size + window - 1) / window));
  for (std::int64_t i = 0; i * window < size; ++i) {
    const std::int64_t n = std::min(window, size - i * window);
    const Counts counts = RangeCounts(bytes, i * window, n);
    EXPECT_NEAR(profile["entropy"][static_cast<std::size_t>(i)].get<double>(), Entropy(counts), 1e-9) << "point " << i;
  }
  std::array<std::uint64_t, 256> rows{};
  for (std::int64_t at = 0; at == 0 || at + 2048 <= size; at += 1024) {
    const std::int64_t n = std::min<std::int64_t>(2048, size - at);
    std::array<std::uint64_t, 16> c{};
    for (std::int64_t i = at; i < at + n; ++i) ++c[static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) >> 4];
    double h = 0;
    for (const std::uint64_t ck : c) {
      if (ck > 0) h -= static_cast<double>(ck) / 2048 * std::log2(static_cast<double>(ck) / 2048);
    }
    const auto row = static_cast<std::size_t>(std::min(15.0, std::floor(4 * h)));
    for (std::size_t k = 0; k < 16; ++k) rows[row * 16 + k] += c[k];
    if (size < 2048) break;
  }
  ASSERT_TRUE(doc["byte_entropy"].is_array());
  EXPECT_EQ(doc["byte_entropy"].get<std::vector<std::uint64_t>>(), std::vector<std::uint64_t>(rows.begin(), rows.end()));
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
  std::string full_name = "";  // UTF-8; "" for the same text as `name`
};

std::string Sha256Of(const std::string& bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.HexDigest();
}

// Checks every key of the document, in order, against the fixture: the
// header fields of a PE file are checked by the tests that set them, here
// only that a file that is not PE has none.
void CheckDocument(const Json& doc, const std::string& bytes, const std::string& path, const std::string& file_name,
                   bool pe, const std::vector<Expected>& expected) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "file", "size", "pe", "pe_signature", "path", "sha256", "machine", "timestamp", "entry_point",
                      "entry_section", "file_characteristics", "number_of_sections", "pointer_to_symbol_table",
                      "number_of_symbols", "magic", "image_base", "size_of_image", "size_of_headers", "checksum",
                      "subsystem", "dll_characteristics", "imports", "imphash", "exports", "overlay", "certificate",
                      "histograms", "entropy_profile", "byte_entropy"}));
  CheckProfile(doc, bytes);
  EXPECT_EQ(doc["file"], file_name);
  EXPECT_EQ(doc["size"], size);
  EXPECT_EQ(doc["pe"], pe);
  EXPECT_EQ(doc["path"], path);
  EXPECT_EQ(doc["sha256"], Sha256Of(bytes));
  if (!pe || !doc["pe_signature"].get<bool>()) {
    // Every header field, up to the histograms and the profile after them.
    for (std::size_t k = 6; keys[k] != "histograms"; ++k) EXPECT_TRUE(doc[keys[k]].is_null()) << keys[k];
  }
  ASSERT_EQ(doc["histograms"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& h = doc["histograms"][i];
    const Expected& e = expected[i];
    SCOPED_TRACE("histogram " + std::to_string(i) + " " + e.name);
    keys.clear();
    for (const auto& item : h.items()) keys.push_back(item.key());
    if (e.kind == "section") {
      EXPECT_EQ(keys, (std::vector<std::string>{"number", "kind", "name", "offset", "size", "percent", "entropy",
                                                "chi_square", "virtual_address", "virtual_size", "characteristics", "full_name",
                                                "counts"}));
      EXPECT_EQ(h["full_name"], e.full_name.empty() ? e.name : e.full_name);
    } else {
      EXPECT_EQ(keys, (std::vector<std::string>{"number", "kind", "name", "offset", "size", "percent", "entropy",
                                                "chi_square", "counts"}));
    }
    EXPECT_EQ(h["number"], i);
    EXPECT_EQ(h["kind"], e.kind);
    EXPECT_EQ(h["name"], e.name);
    EXPECT_EQ(h["offset"], e.offset);
    EXPECT_EQ(h["size"], e.size);
    if (!e.has_data) {
      EXPECT_EQ(h["percent"], 0);
      EXPECT_TRUE(h["entropy"].is_null());
      EXPECT_TRUE(h["chi_square"].is_null());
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
    EXPECT_NEAR(h["chi_square"].get<double>(), ChiSquare(counts), 1e-9 * ChiSquare(counts));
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
  CheckDocument(Parse(document), bytes, input, "prog.exe", true, expected);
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
  const std::string input = dir.Write("many.dll", bytes);
  const auto r = RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.json"), input});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::vector<Expected> expected = {{"file", "many.dll", 0, size, true}};
  for (int i = 0; i < 98; ++i) {
    expected.push_back({"section", "s" + std::to_string(i), static_cast<std::int64_t>(data_start) + 4 * i, 4, true});
  }
  // The rest follows the last entry of the table (entry 99), not the last one drawn.
  const std::int64_t rest = static_cast<std::int64_t>(data_start) + 4 * 100;
  expected.push_back({"rest", "***REST***", rest, size - rest, true});
  CheckDocument(Parse(test::ReadFileBytes(dir.File("o.json"))), bytes, input, "many.dll", true, expected);
}

TEST(DataExportEndToEnd, FilesThatAreNotPeAndUnicodeFileNames) {
  TempDir dir;
  const std::string bytes = "MZ";  // PE by its first bytes, no sections
  const std::string name = "caf\xC3\xA9 \"q\"\t.bin";
  const std::string input = dir.Write(name, bytes);
  const auto r = RunProcess(MORVANE_BINARY, {"-n", "-s", dir.File("o.json"), input});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  CheckDocument(Parse(test::ReadFileBytes(dir.File("o.json"))), bytes, input, name, true, {{"file", name, 0, 2, true}});

  // The path as given: here relative to the folder the program runs in.
  const std::string plain = "plain text, not an executable\n";
  dir.Write("notes.txt", plain);
  ASSERT_EQ(RunProcess(MORVANE_BINARY, {"-n", "-s", "p.json", "./notes.txt"}, {}, dir.path()).exit_code, 0);
  CheckDocument(Parse(test::ReadFileBytes(dir.File("p.json"))), plain, "./notes.txt", "notes.txt", false,
                {{"file", "notes.txt", 0, static_cast<std::int64_t>(plain.size()), true}});
}

// The unsigned little-endian field of `width` bytes at `at` of `bytes`, or
// null when any of its bytes lies outside them.
Json FieldAt(const std::string& bytes, std::int64_t at, int width) {
  if (at < 0 || at + width > static_cast<std::int64_t>(bytes.size())) return nullptr;
  std::uint64_t value = 0;
  for (int k = width - 1; k >= 0; --k) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at + k)]);
  }
  return value;
}

std::int64_t Lfanew(const std::string& bytes) {
  return static_cast<std::int32_t>(FieldAt(bytes, 60, 4).get<std::uint32_t>());
}

Json ExportOf(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string input = dir.Write(name, bytes);
  const std::string save = dir.File(name + ".json");
  const auto r = RunProcess(MORVANE_BINARY, {"-n", "-s", save, input});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return Parse(test::ReadFileBytes(save));
}

TEST(DataExportEndToEnd, HeaderFieldsSectionFieldsAndLongNamesAgainstTheFixtureBytes) {
  TempDir dir;
  PeLayout pe;
  pe.timestamp = 0x65A0B1C2;
  pe.symbol_table = 0x900;
  pe.symbol_count = 3;  // the string table begins at 0x900 + 54 = 0x936
  const std::size_t strings = 0x936;
  // The string table: its size, then the names the sections point at.
  const std::string table = std::string("\x40\0\0\0", 4) + ".debug_aranges" + '\0' + "caf\xE9" + '\0' +
                            "\xC3\xA9t\xC3\xA9" + '\0' + "runs to the end";
  pe.patches = {{strings, table}};
  const std::size_t cafe = 4 + 15, ete = cafe + 5, tail = ete + 6;
  // The entry point lies in the second section, which has no VirtualSize:
  // its span is its SizeOfRawData.
  pe.entry_point = 0x2010;
  pe.sections = {
      {".text", 0x200, 0x400, std::string(0x200, '\x90'), 0x1F0, 0x1000, 0x60000020},
      {"/4", 0x100, 0x600, std::string(0x100, 'r'), 0, 0x2000, 0x42000040},
      {"/" + std::to_string(cafe), 0x10, 0x700, "x", 0x2000, 0x2000, 0xC0000040},  // also holds it: second
      {"/" + std::to_string(ete), 0, 0, "", 0x10, 0x5000, 0},
      {"/" + std::to_string(tail), 0, 0, "", 0, 0, 0},
      {"/9999999", 0, 0, "", 0, 0, 0},  // past the end of the file
      {"/12a", 0, 0, "", 0, 0, 0},      // not digits only
      {"/", 0, 0, "", 0, 0, 0},
  };
  const std::string bytes = BuildPe(pe);
  ASSERT_EQ(bytes.size(), strings + table.size());
  const Json doc = ExportOf(dir, "long.dll", bytes);

  const std::int64_t lfanew = Lfanew(bytes);
  EXPECT_EQ(doc["machine"], FieldAt(bytes, lfanew + 4, 2));
  EXPECT_EQ(doc["machine"], 0x8664);
  EXPECT_EQ(doc["timestamp"], FieldAt(bytes, lfanew + 8, 4));
  EXPECT_EQ(doc["timestamp"], pe.timestamp);
  EXPECT_EQ(doc["entry_point"], FieldAt(bytes, lfanew + 40, 4));
  EXPECT_EQ(doc["entry_section"], 2);

  const std::size_t section_table = test::SectionTableOffset(pe);
  const std::vector<std::string> full_names = {".text", ".debug_aranges", "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9",
                                               "runs to the end", "/9999999", "/12a", "/"};
  ASSERT_EQ(doc["histograms"].size(), 2 + pe.sections.size());  // the last entry ends at 0: the rest is the file
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const Json& h = doc["histograms"][i + 1];
    const auto entry = static_cast<std::int64_t>(section_table + 40 * i);
    SCOPED_TRACE(pe.sections[i].name);
    EXPECT_EQ(h["name"], pe.sections[i].name);
    EXPECT_EQ(h["virtual_size"], FieldAt(bytes, entry + 8, 4));
    EXPECT_EQ(h["virtual_address"], FieldAt(bytes, entry + 12, 4));
    EXPECT_EQ(h["characteristics"], FieldAt(bytes, entry + 36, 4));
    EXPECT_EQ(h["full_name"], full_names[i]);
  }
  EXPECT_EQ(doc["histograms"][1]["characteristics"], 0x60000020u);
  // Everything else as in any document.
  std::vector<Expected> expected = {{"file", "long.dll", 0, static_cast<std::int64_t>(bytes.size()), true}};
  for (std::size_t i = 0; i < pe.sections.size(); ++i) {
    const auto& e = pe.sections[i];
    expected.push_back({"section", e.name, e.raw_pointer, e.raw_size, e.raw_size != 0, full_names[i]});
  }
  expected.push_back({"rest", "***REST***", 0, static_cast<std::int64_t>(bytes.size()), true});
  CheckDocument(doc, bytes, dir.File("long.dll"), "long.dll", true, expected);
}

// Header fields whose bytes the file does not hold are null, each on its
// own; so is the entry point of an optional header too small to hold it.
// PointerToSymbolTable 0: no symbol table and so no string table, so a
// name "/2" is not looked up at offset 2 of the file, where "Hello" stands.
TEST(DataExportEndToEnd, WithoutASymbolTableTheFullNameIsTheName) {
  TempDir dir;
  PeLayout pe;
  pe.sections = {{"/2", 0x10, 0x300, "abc"}};
  pe.patches = {{2, std::string("Hello\0", 6)}};
  const Json doc = ExportOf(dir, "nosym.dll", test::BuildPe(pe));
  ASSERT_GE(doc["histograms"].size(), 2u);
  EXPECT_EQ(doc["histograms"][1]["name"], "/2");
  EXPECT_EQ(doc["histograms"][1]["full_name"], "/2");
}

TEST(DataExportEndToEnd, HeaderFieldsOutsideTheFileAreNull) {
  TempDir dir;
  PeLayout pe;
  pe.timestamp = 0x01020304;
  pe.entry_point = 0x1000;
  pe.sections = {{".text", 0x10, 0x400, "abc", 0x100, 0x1000, 0}};
  const std::string whole = BuildPe(pe);
  const std::size_t l = static_cast<std::size_t>(pe.e_lfanew);
  struct Case {
    std::string label;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"whole", whole},
      {"machine cut", whole.substr(0, l + 5)},
      {"machine only", whole.substr(0, l + 6)},
      {"timestamp cut", whole.substr(0, l + 11)},
      {"timestamp, no optional-header size", whole.substr(0, l + 21)},
      {"entry point cut", whole.substr(0, l + 43)},
      {"entry point just inside", whole.substr(0, l + 44)},
  };
  PeLayout small = pe;
  small.optional_header_size = 16;
  cases.push_back({"optional header of 16 bytes", BuildPe(small)});
  std::string negative = "MZ" + std::string(200, '\x01');
  negative[60] = '\xF8';  // e_lfanew = -8: every field lies before the file
  negative[61] = negative[62] = negative[63] = '\xFF';
  cases.push_back({"negative e_lfanew", negative});
  std::string not_pe = whole;
  not_pe[0] = 'Z';
  cases.push_back({"not PE", not_pe});

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Json doc = ExportOf(dir, "in" + std::to_string(n++) + ".exe", c.bytes);
    // Header fields are read only behind a "PE\0\0" signature inside the
    // file (which e_lfanew = -8 does not point at).
    const std::int64_t lfanew = Lfanew(c.bytes);
    const bool pe_file = c.bytes[0] == 'M' && FieldAt(c.bytes, lfanew, 4) == 0x4550;
    const Json optional = FieldAt(c.bytes, lfanew + 20, 2);
    const Json machine = pe_file ? FieldAt(c.bytes, lfanew + 4, 2) : nullptr;
    const Json timestamp = pe_file ? FieldAt(c.bytes, lfanew + 8, 4) : nullptr;
    const Json entry = pe_file && !optional.is_null() && optional.get<int>() >= 20 ? FieldAt(c.bytes, lfanew + 40, 4)
                                                                                    : nullptr;
    EXPECT_EQ(doc["machine"], machine);
    EXPECT_EQ(doc["timestamp"], timestamp);
    EXPECT_EQ(doc["entry_point"], entry);
    // .text spans 0x1000..0x1100: it holds the entry point whenever there is
    // one and its table entry is in the file (outside, its fields read as 0).
    const bool table_inside = c.bytes.size() >= test::SectionTableOffset(pe) + 40;
    EXPECT_EQ(doc["entry_section"], entry.is_null() || !table_inside ? Json(nullptr) : Json(1));
    EXPECT_EQ(doc["sha256"], Sha256Of(c.bytes));
  }
  // The table holds every kind of outcome.
  EXPECT_TRUE(ExportOf(dir, "w.exe", whole)["entry_point"] == 0x1000);
  EXPECT_TRUE(ExportOf(dir, "m.exe", cases[2].bytes)["timestamp"].is_null());
}

// A file that starts with "MZ" but has no "PE\0\0" where e_lfanew points
// is still walked for its histograms, as the images are; the document
// reports none of its header fields.
TEST(DataExportEndToEnd, WithoutAPeSignatureEveryHeaderFieldIsNull) {
  TempDir dir;
  const std::string pe = test::SamplePe();
  std::string overwritten = pe;
  overwritten[static_cast<std::size_t>(Lfanew(pe))] = 'N';  // "NE\0\0"
  // A DOS program: e_lfanew (bytes 60..63) holds code, here 0xCD 0x21 0xB8 0x01.
  std::string dos = "MZ" + std::string(58, '\x01') + "\xCD\x21\xB8\x01" + std::string(200, '\x90');
  const std::string twelve = "MZ" + std::string(10, '\x10');
  for (const auto& [name, bytes] : {std::pair{"sig.exe", overwritten}, {"dos.exe", dos}, {"twelve.exe", twelve}}) {
    SCOPED_TRACE(name);
    const Json doc = ExportOf(dir, name, bytes);
    EXPECT_EQ(doc["pe"], true);
    EXPECT_EQ(doc["pe_signature"], false);
    std::size_t nulls = 0;
    for (const auto& item : doc.items()) {
      if (item.key() == "machine") nulls = 1;  // from here on every header field
      if (item.key() == "histograms") break;
      if (nulls > 0) {
        EXPECT_TRUE(item.value().is_null()) << item.key();
        ++nulls;
      }
    }
    EXPECT_EQ(nulls, 1u + 20u);
  }
  // The histograms of the overwritten file are those of the PE file.
  const Json original = ExportOf(dir, "pe.exe", pe);
  const Json changed = ExportOf(dir, "sig2.exe", overwritten);
  EXPECT_EQ(original["pe_signature"], true);
  ASSERT_EQ(changed["histograms"].size(), original["histograms"].size());
  ASSERT_GT(original["histograms"].size(), 2u);
  for (std::size_t i = 1; i < original["histograms"].size(); ++i) {
    EXPECT_EQ(changed["histograms"][i], original["histograms"][i]) << i;
  }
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
